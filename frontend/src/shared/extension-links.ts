// Where the browser extension is installed from, one place per browser for every screen that
// offers it. The build settings name the extension's store listings; a build without them
// opens each store's search for Quillo.
export const EXTENSION_URLS = {
  chrome: import.meta.env.VITE_QUILLO_CHROME_EXTENSION_URL || "https://chromewebstore.google.com/search/quillo",
  firefox: import.meta.env.VITE_QUILLO_FIREFOX_EXTENSION_URL || "https://addons.mozilla.org/firefox/search/?q=quillo",
} as const;
