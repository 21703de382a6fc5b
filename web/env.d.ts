/// <reference types="vite/client" />

declare const __APP_NAME__: string
declare const __APP_VERSION__: string
declare const __APP_IDENTIFIER__: string
declare const __APP_TITLE__: string
declare const __PLATFORM_BASE__: string
declare const __PUBLIC_SITE__: string
declare const __POSTER_BG_2__: string

interface ImportMetaEnv {
  readonly VITE_QEL_ENV?: string
}

declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}
