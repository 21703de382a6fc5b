// Where the platform server is, per build environment.

export type AppEnv = 'local' | 'dev' | 'prod'

export function resolveAppEnv(value: unknown): AppEnv {
  const name = String(value ?? '').trim().toLowerCase()
  if (name === 'local') return 'local'
  if (name === 'dev' || name === 'development') return 'dev'
  // prod, production, cloud and anything unknown, the empty value included
  return 'prod'
}

export const appEnv: AppEnv = resolveAppEnv(import.meta.env.VITE_QEL_ENV)

const LOCAL_PLATFORM_BASE = 'http://127.0.0.1:8030'

export const platformBase: string = appEnv === 'local' ? LOCAL_PLATFORM_BASE : __PLATFORM_BASE__

// Release check, download page and share texts point here; the local build's stand-in serves them too.
export const publicSiteBase: string = appEnv === 'local' ? LOCAL_PLATFORM_BASE : __PUBLIC_SITE__

export const PLATFORM_NOT_CONFIGURED = '在线服务地址未配置'

export function platformUrl(path: string): string {
  if (!platformBase) throw new Error(PLATFORM_NOT_CONFIGURED)
  return platformBase + path
}
