import { fileURLToPath, URL } from 'node:url';
import path from 'node:path';
import { defineConfig } from 'vitest/config';
import vue from '@vitejs/plugin-vue';
import { quasar, transformAssetUrls } from '@quasar/vite-plugin';

const uiRoot = fileURLToPath(new URL('.', import.meta.url));
// The top-level build passes its own output folder; a standalone build lands beside it.
const outDir = path.resolve(uiRoot, process.env.ARDENFELL_DIST_DIR ?? '../build/dist/spa');

// Only the Lato faces are meant to live inside the global style sheet; every other asset keeps its own file.
function inlineAsset(file: string): boolean {
  return /[\\/]@fontsource[\\/]lato[\\/]files[\\/].*\.woff2$/.test(file);
}

export default defineConfig({
  base: '/',
  plugins: [
    vue({ template: { transformAssetUrls } }),
    quasar({ sassVariables: fileURLToPath(new URL('./src/css/quasar.variables.scss', import.meta.url)) }),
  ],
  resolve: {
    alias: {
      src: fileURLToPath(new URL('./src', import.meta.url)),
    },
  },
  build: {
    outDir,
    emptyOutDir: true,
    assetsDir: 'assets',
    assetsInlineLimit: (file) => inlineAsset(file),
    modulePreload: { polyfill: false },
    target: 'es2022',
    cssCodeSplit: true,
    reportCompressedSize: false,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.ts', 'test/**/*.test.ts'],
    server: { deps: { inline: ['quasar'] } },
    // The first test of a file that mounts the pages compiles the kit's components on demand; on a busy
    // machine that alone can take several seconds.
    testTimeout: 60_000,
    // The test DOM never loads frame pages (device pages are never fetched); its notice about that is noise.
    onConsoleLog: (log) => !log.includes('Iframe page loading is disabled'),
  },
});
