import { defineConfig } from "vitest/config";

// The native build passes the folder to build into (its own build folder) and embeds what is there;
// esbuild's automatic JSX runtime needs no React plugin.
export default defineConfig({
  esbuild: { jsx: "automatic" },
  build: {
    emptyOutDir: true,
  },
  // The tests load the native bridge script from the native sources.
  server: { fs: { allow: [".", "../src/shell"] } },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    // A bound for a machine busy with other work; a passing test ends long before it.
    testTimeout: 120_000,
  },
});
