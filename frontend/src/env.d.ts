/// <reference types="vite/client" />
declare const __QUILLO_DEBUG_ID__: string;

interface ImportMetaEnv {
  readonly VITE_QUILLO_CRASH_DSN?: string;
  readonly VITE_QUILLO_BACKEND_URL?: string;
  readonly VITE_QUILLO_BACKEND_KEY?: string;
  readonly VITE_QUILLO_LOCAL_BACKEND?: string;
  readonly VITE_QUILLO_CHROME_EXTENSION_URL?: string;
  readonly VITE_QUILLO_FIREFOX_EXTENSION_URL?: string;
}
