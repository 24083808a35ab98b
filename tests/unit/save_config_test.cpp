/*
 * Tests save_config against a fake registrar and a scratch config directory. Each test starts from
 * the default config written to disk, every default hotkey held by the fake and the
 * registered-hotkey counter at five. It then saves a new record and checks the held ids, the
 * counter, the held settings and the file's text. Refusals (duplicate or unparsable hotkeys, a
 * hotkey the registrar refuses, no registrar at all) must leave all of these as they were, which
 * expect_unchanged checks. A derived fixture adds a key another program held at start-up, with the
 * counter at four.
 */
#include <gtest/gtest.h>

#include "app/save_config.h"
#include "support/fakes.h"
#include "support/scratch.h"

namespace pendra {
namespace {

using test::TestApp;

// A braced list is evaluated left to right, so the first value, the name with "-id" appended, is
// built before name is moved into the second.
Action action(std::string name, std::string hotkey) {
  return {name + "-id", std::move(name), std::move(hotkey), "p"};
}

// Different spellings of one combination give one id: "Cmd+Shift+K" and "super+shift+k" both map
// to the same value, as the test below relies on. value() is called unchecked, so callers pass
// only strings that parse.
std::uint32_t id_of(const char* hotkey) {
  return parse_hotkey(hotkey).value().id;
}

class SaveConfig : public ::testing::Test {
 protected:
  // The config directory is redirected before anything writes. The fake is marked as already
  // holding every default hotkey and the counter is set to 5, matching a start-up where all of
  // them registered. The default config is then written and its bytes kept, so refused saves can
  // be compared byte for byte.
  SaveConfig() {
    env_.set("XDG_CONFIG_HOME", dir_.path().string());
    auto registrar = std::make_unique<test::FakeRegistrar>(app_.log);
    // The raw pointer is taken before ownership moves into the app state, so tests can still steer
    // the fake; it stays valid only while the state keeps that registrar.
    registrar_ = registrar.get();
    for (const auto& a : default_config().actions) registrar_->held.insert(id_of(a.hotkey.c_str()));
    *app_.state().hotkey_manager.lock() = std::move(registrar);
    app_.state().metrics.lock()->registered_hotkeys = 5;
    write_config(default_config());
    file_before_ = test::read_file(config_path());
  }

  AppConfig with_actions(std::vector<Action> actions) {
    AppConfig config = default_config();
    config.actions = std::move(actions);
    return config;
  }

  // These are the three things a refused save must leave alone: the held settings, the file on
  // disk and the counter.
  void expect_unchanged() {
    EXPECT_EQ(*app_.state().config.lock(), default_config());
    EXPECT_EQ(test::read_file(config_path()), file_before_);
    EXPECT_EQ(app_.state().metrics.lock()->registered_hotkeys, 5u);
  }

  // Members are destroyed in reverse order, so app_ goes first, then the environment override,
  // then the scratch directory.
  test::TempDir dir_;
  test::ScopedEnv env_;
  TestApp app_;
  test::FakeRegistrar* registrar_ = nullptr;
  std::string file_before_;
};

// Saving a record equal to the held one still releases all five hotkeys, registers five again and
// rewrites the file. The api_key on the incoming record appears neither in the held settings nor
// in the written text.
TEST_F(SaveConfig, SavingTheSameRecordReRegistersAndRewrites) {
  app_.log.clear();
  AppConfig same = default_config();
  same.api_key = "sk-from-the-page";
  ASSERT_TRUE(save_config(app_.state(), same).ok());
  const auto log = app_.log.entries();
  // rfind(prefix, 0) == 0 is a starts-with test; "unregister" entries do not start with
  // "register", so the two counts stay apart.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& e) { return e.rfind("unregister", 0) == 0; }), 5);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& e) { return e.rfind("register", 0) == 0; }), 5);
  EXPECT_EQ(app_.state().config.lock()->api_key, std::nullopt) << "the held settings never keep a key";
  EXPECT_EQ(test::read_file(config_path()), config_text(default_config()));
}

// Only the first problem in list order is reported. Option+P and alt+p count as one hotkey, and
// the message quotes the later action's spelling. In the third case the invalid 'Option+' comes
// before the Ctrl+K pair, so it is the one named.
TEST_F(SaveConfig, ChecksRefuseInListOrderAndChangeNothing) {
  const std::pair<std::vector<Action>, std::string> cases[] = {
      {{action("A", "Option+P"), action("B", "alt+p")}, "Duplicate hotkey 'alt+p' is assigned to both 'A' and 'B'."},
      {{action("A", "Ctrl+K"), action("B", "ctrl+k"), action("C", "CTRL+K")},
       "Duplicate hotkey 'ctrl+k' is assigned to both 'A' and 'B'."},
      {{action("A", "Option+P"), action("B", "Option+"), action("C", "Ctrl+K"), action("D", "Ctrl+K")},
       "Invalid hotkey 'Option+' for action 'B': Unsupported key: "},
      {{action("A", "Option")}, "Invalid hotkey 'Option' for action 'A': No key found"},
  };
  for (const auto& [actions, error] : cases) {
    app_.log.clear();
    auto saved = save_config(app_.state(), with_actions(actions));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), error);
    // Validation fails before any registrar call, so the log cleared at the start of each case
    // stays empty.
    EXPECT_TRUE(app_.log.entries().empty()) << "the registrar is not touched";
    expect_unchanged();
  }
}

// Ctrl+1 and Ctrl+2 register before Ctrl+3 is refused. Afterwards the fake must hold exactly the
// old default ids, so both the new registrations and the earlier releases are undone.
TEST_F(SaveConfig, ARefusedRegistrationRollsBackToTheOldHotkeys) {
  registrar_->refused.insert(id_of("Ctrl+3"));
  auto saved = save_config(app_.state(),
                           with_actions({action("One", "Ctrl+1"), action("Two", "Ctrl+2"), action("Three", "Ctrl+3")}));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Hotkey 'Ctrl+3' for action 'Three' is unavailable: HotKey already registered");
  std::set<std::uint32_t> old_ids;
  for (const auto& a : default_config().actions) old_ids.insert(id_of(a.hotkey.c_str()));
  EXPECT_EQ(registrar_->held, old_ids);
  expect_unchanged();
}

// An empty action list is accepted: every held id is released and the counter drops to 0.
TEST_F(SaveConfig, AnEmptyActionListUnregistersEverything) {
  ASSERT_TRUE(save_config(app_.state(), with_actions({})).ok());
  EXPECT_TRUE(registrar_->held.empty());
  EXPECT_EQ(app_.state().metrics.lock()->registered_hotkeys, 0u);
  EXPECT_TRUE(app_.state().config.lock()->actions.empty());
}

// The held ids compare equal to the normalised spellings, while the file keeps the user's own
// spelling "Cmd+Shift+K".
TEST_F(SaveConfig, NewHotkeysAndCounterFollowTheNewRecord) {
  ASSERT_TRUE(save_config(app_.state(), with_actions({action("X", "Cmd+Shift+K"), action("Y", "F12")})).ok());
  EXPECT_EQ(registrar_->held, (std::set<std::uint32_t>{id_of("super+shift+k"), id_of("f12")}));
  EXPECT_EQ(app_.state().metrics.lock()->registered_hotkeys, 2u);
  EXPECT_NE(test::read_file(config_path()).find("Cmd+Shift+K"), std::string::npos);
}

// Another program held Option+F at start-up: the registrar never got it and counted four.
class SaveConfigWithAHeldKey : public SaveConfig {
 protected:
  // Option+F is removed from the held set and marked refused, so any later attempt to register it
  // fails; the counter matches at four.
  SaveConfigWithAHeldKey() {
    registrar_->held.erase(id_of("Option+F"));
    registrar_->refused.insert(id_of("Option+F"));
    app_.state().metrics.lock()->registered_hotkeys = 4;
  }

  AppConfig with_hotkey(std::size_t index, std::string hotkey) {
    AppConfig config = default_config();
    config.actions[index].hotkey = std::move(hotkey);
    return config;
  }
};

// Each save keeps action 1 on the same hotkey id as Option+F, even when spelled "alt+f". So none
// of them fails on that key, and the held set and counter stay at four without it.
TEST_F(SaveConfigWithAHeldKey, AKeyUnavailableBeforeAndLeftAsItWasRefusesNothing) {
  AppConfig finished = default_config();
  finished.onboarding_completed = true;
  const struct {
    const char* what;
    AppConfig config;
  } cases[] = {
      {"the first run finishing", finished},
      {"the held key spelled another way", with_hotkey(1, "alt+f")},
      {"another action moving", with_hotkey(0, "Ctrl+Alt+P")},
  };
  // The cases share one fixture, so each later case starts from what the earlier one saved; every
  // check compares against that case's own config.
  for (const auto& [what, config] : cases) {
    ASSERT_TRUE(save_config(app_.state(), config).ok()) << what;
    EXPECT_EQ(*app_.state().config.lock(), config) << what;
    EXPECT_EQ(test::read_file(config_path()), config_text(config)) << what;
    EXPECT_FALSE(registrar_->held.contains(id_of("Option+F"))) << what;
    EXPECT_EQ(registrar_->held.size(), 4u) << what;
    EXPECT_EQ(app_.state().metrics.lock()->registered_hotkeys, 4u) << what;
  }
}

// Moving action 1 off the refused key registers its new key and brings the counter back to 5. Once
// the refusal is cleared, saving the defaults moves it back onto Option+F, which now registers.
TEST_F(SaveConfigWithAHeldKey, MovingTheHeldKeyOrItsReleaseRegistersItAgain) {
  ASSERT_TRUE(save_config(app_.state(), with_hotkey(1, "Ctrl+Alt+F")).ok());
  EXPECT_TRUE(registrar_->held.contains(id_of("Ctrl+Alt+F")));
  EXPECT_EQ(app_.state().metrics.lock()->registered_hotkeys, 5u);

  registrar_->refused.clear();  // the other program lets go
  ASSERT_TRUE(save_config(app_.state(), default_config()).ok());
  EXPECT_TRUE(registrar_->held.contains(id_of("Option+F")));
  EXPECT_EQ(app_.state().metrics.lock()->registered_hotkeys, 5u);
}

// Leaving the refused Option+F alone does not excuse a newly chosen key that is refused. The
// rollback restores the four held ids, still without Option+F, and the counter stays at 4.
TEST_F(SaveConfigWithAHeldKey, AChangedKeyTheSystemRefusesStillRefusesTheSave) {
  registrar_->refused.insert(id_of("Ctrl+3"));
  auto saved = save_config(app_.state(), with_hotkey(2, "Ctrl+3"));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Hotkey 'Ctrl+3' for action 'Fix Grammar' is unavailable: HotKey already registered");
  std::set<std::uint32_t> old_ids;
  for (const auto& a : default_config().actions) old_ids.insert(id_of(a.hotkey.c_str()));
  old_ids.erase(id_of("Option+F"));
  EXPECT_EQ(registrar_->held, old_ids);
  EXPECT_EQ(*app_.state().config.lock(), default_config());
  EXPECT_EQ(test::read_file(config_path()), file_before_);
  EXPECT_EQ(app_.state().metrics.lock()->registered_hotkeys, 4u);
}

// With no registrar the save is refused outright, even for a change such as dark_mode that touches
// no hotkey.
TEST_F(SaveConfig, WithoutARegistrarNothingIsSaved) {
  app_.state().hotkey_manager.lock()->reset();
  AppConfig dark = default_config();
  dark.dark_mode = true;
  auto saved = save_config(app_.state(), dark);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Global hotkey manager unavailable. Please restart Pendra.");
  expect_unchanged();
}

}  // namespace
}  // namespace pendra
