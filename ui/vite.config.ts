import { defineConfig } from 'vitest/config'
import react from '@vitejs/plugin-react'
import path from 'node:path'
import { catalogPlugin } from './src/i18n/catalog_build'
import { withBootSplash } from './src/views/frame/boot_splash'

// The C++ build embeds whatever lands in its own build directory, so the output
// folder is a setting; a plain `npm run build` writes to dist/.
const outDir = process.env.WRENDLE_UI_OUT_DIR
  ? path.resolve(process.env.WRENDLE_UI_OUT_DIR)
  : path.resolve(__dirname, 'dist')

export default defineConfig({
  plugins: [
    react(),
    catalogPlugin(),
    // The splash's first frame is in the HTML, so it is painted before any script has run.
    { name: 'wrendle-boot-splash', transformIndexHtml: withBootSplash },
  ],
  // The asset server serves index.html plus hashed files under /assets/ only.
  base: '/',
  publicDir: false,
  build: {
    outDir,
    emptyOutDir: true,
    assetsDir: 'assets',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2020',
    sourcemap: false,
    rollupOptions: {
      output: {
        manualChunks(id) {
          if (/[\\/]node_modules[\\/](react|react-dom|scheduler)[\\/]/.test(id)) {
            return 'react'
          }
          return undefined
        },
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}', 'tests/**/*.test.{ts,tsx}', 'shell-internals/**/*.test.ts'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
    passWithNoTests: true,
  },
})
