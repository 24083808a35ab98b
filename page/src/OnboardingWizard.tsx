import { useCallback, useEffect, useState, type ReactNode } from "react";
import { altKeyLabel } from "./hotkeys";
import { WizardIcon } from "./icons";
import { invoke } from "./native";
import { userAgentIsMac } from "./platform";

const PERMISSION_CHECK_INTERVAL_MS = 2000;

interface Step {
  title: string;
  content: ReactNode;
  btn: string;
  action?: () => void;
  disableNext?: boolean;
}

export function OnboardingWizard({ onComplete }: { onComplete: () => void }) {
  const [isMac] = useState(userAgentIsMac);
  const [stepIndex, setStepIndex] = useState(0);
  const [accessibilityGranted, setAccessibilityGranted] = useState(false);
  const [checkingAccessibility, setCheckingAccessibility] = useState(false);
  const modifierLabel = altKeyLabel(isMac);

  const checkAccessibility = useCallback(async () => {
    setCheckingAccessibility(true);
    try {
      setAccessibilityGranted((await invoke<boolean>("check_accessibility")) === true);
    } catch (error) {
      console.error(error);
    }
    setCheckingAccessibility(false);
  }, []);

  const steps: Step[] = [
    { title: "Welcome to Pendra", content: <WelcomeBody />, btn: "Get Started" },
    ...(isMac
      ? [
          {
            title: "Permissions",
            content: <PermissionsBody granted={accessibilityGranted} />,
            btn: accessibilityGranted ? "Next" : "Check Again",
            action: accessibilityGranted ? undefined : checkAccessibility,
            disableNext: !accessibilityGranted,
          },
        ]
      : []),
    { title: "How it Works", content: <HowItWorksBody modifierLabel={modifierLabel} />, btn: "Next" },
    { title: "Almost Done", content: <AlmostDoneBody />, btn: "Finish Setup" },
  ];
  const step = steps[stepIndex];
  const onPermissionsStep = step.title === "Permissions";

  // A check at once on every step; while the permission step shows, one every two seconds as well,
  // so granting it in the system settings shows up without a click.
  useEffect(() => {
    void checkAccessibility();
    const timer = setInterval(() => {
      if (onPermissionsStep) void checkAccessibility();
    }, PERMISSION_CHECK_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [stepIndex, onPermissionsStep, checkAccessibility]);

  const handleNext = () => {
    if (step.action) return step.action();
    if (step.disableNext) return;
    if (stepIndex < steps.length - 1) setStepIndex(stepIndex + 1);
    else onComplete();
  };

  return (
    <div className="onboarding-container">
      <div className="progress-bar" role="progressbar" aria-valuenow={stepIndex + 1} aria-valuemax={steps.length}>
        {steps.map((item, index) => (
          <div
            key={item.title}
            className={index <= stepIndex ? "progress-bar-segment active" : "progress-bar-segment"}
          />
        ))}
      </div>
      <div className="step-content">
        <h1>{step.title}</h1>
        <div className="step-body">{step.content}</div>
      </div>
      <div className="controls">
        <button type="button" className={step.disableNext ? "secondary-btn" : "primary-btn"} onClick={handleNext}>
          {step.btn}
          {checkingAccessibility ? "..." : ""}
        </button>
      </div>
    </div>
  );
}

function WelcomeBody() {
  return (
    <div className="onboarding-content-center">
      <div className="onboarding-icon">
        <WizardIcon name="sparkle" className="onboarding-icon-svg" />
      </div>
      <p>Your AI-powered writing assistant only needs a quick setup.</p>
      <p>Pendra runs quietly in the background to polish text anywhere.</p>
    </div>
  );
}

function PermissionsBody({ granted }: { granted: boolean }) {
  return (
    <div className="onboarding-content-center">
      <div className="onboarding-icon">
        <WizardIcon name="accessibility" className="onboarding-icon-svg" />
      </div>
      <p>
        Pendra needs <strong>Accessibility</strong> permission to paste rewritten text.
      </p>
      <div className={granted ? "status-box success" : "status-box warning"}>
        <div className="status-title">
          <WizardIcon name={granted ? "checkCircle" : "exclamationCircle"} className="status-icon" />
          {granted ? "Permission granted" : "Permission missing"}
        </div>
        {!granted && (
          <div className="status-detail">
            Open <strong>Privacy &amp; Security → Accessibility</strong> and enable <strong>Pendra</strong>.
          </div>
        )}
      </div>
      {!granted && (
        <button
          type="button"
          className="secondary-btn"
          onClick={() => void invoke("open_accessibility_settings").catch(() => {})}
        >
          Open System Settings
        </button>
      )}
    </div>
  );
}

function HowItWorksBody({ modifierLabel }: { modifierLabel: string }) {
  const shortcuts = [
    ["+P", " Make it professional"],
    ["+F", " Make it friendly"],
    ["+G", " Fix grammar"],
  ];
  return (
    <div className="onboarding-content-center">
      <div className="shortcut-row">
        <span className="key-cap">Select Text</span>
        <span>+</span>
        <span className="key-cap">{modifierLabel}</span>
        <span>+</span>
        <span className="key-cap">P</span>
      </div>
      <p>Highlight text in any app, then press the hotkey to rewrite it.</p>
      <ul className="feature-list">
        {shortcuts.map(([keys, text]) => (
          <li key={keys}>
            <strong>
              {modifierLabel}
              {keys}
            </strong>
            {text}
          </li>
        ))}
      </ul>
    </div>
  );
}

function AlmostDoneBody() {
  return (
    <div className="onboarding-content-center">
      <p>Pendra needs an API key to run rewrites.</p>
      <p>
        Open <strong>Settings</strong> after this wizard and enter your OpenAI or Gemini API key.
      </p>
      <div className="hint-box">The app will not process text until a key is added.</div>
    </div>
  );
}
