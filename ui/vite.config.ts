import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// The config runs under Node, but the project carries no Node typings just for this one read.
declare const process: { env: Record<string, string | undefined> };

const defaultGatewayUrl = 'http://127.0.0.1:8787';
const gatewayUrl = (process.env.VANTOREL_GATEWAY_URL?.trim() || defaultGatewayUrl).replace(/\/+$/, '');
// Set only by the start-up benchmark's own build.
const paintBeacon = process.env.VANTOREL_PAINT_BEACON?.trim() ?? '';

export default defineConfig({
  base: '/',
  plugins: [react()],
  resolve: {
    alias: { '@': decodeURIComponent(new URL('./src', import.meta.url).pathname) },
  },
  define: {
    __VANTOREL_GATEWAY_URL__: JSON.stringify(gatewayUrl),
    __VANTOREL_TRACE_GATEWAY_CALLS__: JSON.stringify(false),
    __VANTOREL_PAINT_BEACON__: JSON.stringify(paintBeacon),
  },
  server: {
    host: '127.0.0.1',
    port: 1420,
    strictPort: true,
  },
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    rolldownOptions: {
      // The engine holds a script's whole source at two bytes a character once any character
      // lies beyond Latin-1, and the interface text is Chinese: escaped, it holds one byte each.
      output: { charset: 'ascii' },
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**', 'dist/**'],
    restoreMocks: true,
    css: { include: [/\.css\?raw$/] },
  },
});
