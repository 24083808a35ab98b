import { dragRegion } from "./native";

// Stands in for the settings views until they are built.
export function App() {
  return (
    <main className="app">
      <header className="app-header" {...dragRegion}>
        <h1>Pendra Settings</h1>
      </header>
      <p className="app-note">The settings views are on their way.</p>
    </main>
  );
}
