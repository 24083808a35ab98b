import { dragRegion } from "./native";

export type Tab = "actions" | "settings";

const TABS: { id: Tab; label: string }[] = [
  { id: "actions", label: "Actions" },
  { id: "settings", label: "Settings" },
];

interface HeaderProps {
  isMac: boolean;
  darkMode: boolean;
  activeTab: Tab;
  onToggleDarkMode: () => void;
  onSelectTab: (tab: Tab) => void;
  // While a dialog is open: no focus, click or key reaches the header.
  inert: boolean;
}

// On macOS the window's own buttons sit over the left of the header, so it shows a bare drag strip
// there; elsewhere the title itself is the drag region.
export function Header({ isMac, darkMode, activeTab, onToggleDarkMode, onSelectTab, inert }: HeaderProps) {
  return (
    <header className={isMac ? "titlebar mac-chrome" : "titlebar"} inert={inert}>
      {isMac ? (
        <div className="titlebar-drag" aria-hidden="true" {...dragRegion} />
      ) : (
        <h1 className="app-title" {...dragRegion}>
          Pendra
        </h1>
      )}
      <div className="header-controls">
        <div className="theme-toggle-wrap" role="group" aria-label="Theme mode">
          <span className="theme-icon" aria-hidden="true">
            ☀
          </span>
          <button
            type="button"
            role="switch"
            aria-checked={darkMode}
            className={darkMode ? "theme-toggle active" : "theme-toggle"}
            aria-label="Toggle dark mode"
            title="Toggle dark mode"
            onClick={onToggleDarkMode}
          >
            <span className="theme-toggle-knob" />
          </button>
          <span className="theme-icon" aria-hidden="true">
            ☾
          </span>
        </div>
        <div className="segmented-control" role="tablist" aria-label="Main sections">
          {TABS.map((tab) => (
            <button
              key={tab.id}
              type="button"
              role="tab"
              aria-selected={tab.id === activeTab}
              className={tab.id === activeTab ? "segment active" : "segment"}
              onClick={() => onSelectTab(tab.id)}
            >
              {tab.label}
            </button>
          ))}
        </div>
      </div>
    </header>
  );
}
