// Which chosen files may become reference images.

export const REFERENCE_TYPES = ['image/jpeg', 'image/png', 'image/webp']
export const REFERENCE_MAX_BYTES = 10 * 1024 * 1024

export interface ScreenedFiles<F> {
  files: F[]
  warnings: string[]
}

export function oversizeWarning(names: string[]): string {
  const shown = names.slice(0, 3).join('、')
  return `${shown}${names.length > 3 ? ` 等 ${names.length} 张` : ''} 超过 10MB，已跳过`
}

export function screenReferenceFiles<F extends { name: string; type: string; size: number }>(chosen: F[], limit: number): ScreenedFiles<F> {
  const warnings: string[] = []
  const kept = chosen.slice(0, limit)
  const typed = kept.filter((f) => REFERENCE_TYPES.includes(f.type))
  if (typed.length < kept.length) warnings.push('仅支持 JPG / PNG / WEBP 参考图')
  const small = typed.filter((f) => f.size <= REFERENCE_MAX_BYTES)
  const oversize = typed.filter((f) => f.size > REFERENCE_MAX_BYTES).map((f) => f.name)
  if (oversize.length) warnings.push(oversizeWarning(oversize))
  return { files: small, warnings }
}
