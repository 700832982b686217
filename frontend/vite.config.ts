/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

export default defineConfig({
  plugins: [react(), tailwindcss()],
  // Absolute asset paths: the HTTP server answers deep links such as /settings/ai with
  // this same page, so relative paths would resolve under the route.
  base: '/',
  clearScreen: false,
  server: {
    // The desktop application's development build loads its window from here.
    host: '127.0.0.1',
    port: 1420,
    strictPort: true,
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Keep the icons as files: the server and the window icon read them by name.
    assetsInlineLimit: 0,
    // One main script by design (the desktop window and the server embed a fixed file set).
    chunkSizeWarningLimit: 2048,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}', 'scripts/**/*.test.mjs'],
    restoreMocks: true,
    // A file's first test also pays for loading jsdom and the modules; on a busy machine that
    // alone can pass the default 5 s.
    testTimeout: 30_000,
  },
});
