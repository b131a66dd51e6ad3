/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Address of the makers' privacy-policy page, a product setting of the build. */
  readonly VITE_PRIVACY_POLICY_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
