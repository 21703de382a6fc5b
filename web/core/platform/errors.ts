// Turns any failure into a short code and a Chinese message fit for the member:
// no vendor, upstream service, web address or HTTP status reaches the screen.

export interface NormalizedError {
  code: string
  message: string
}

export const DEFAULT_ERROR_MESSAGE = '操作失败，请稍后重试'
export const DEFAULT_REQUEST_ERROR = '请求失败，请稍后重试'
export const DEFAULT_TASK_ERROR = '任务失败，请稍后重试'
export const insufficientBalanceMessage = '余额不足，请前往个人中心充值后再试。'

const CODE_PATTERN = '\\b(?:VIDEO|IMAGE|DRAMA|CHAT|SYSTEM)_E\\d{3}\\b'

const SCRUB: [string, string][] = [
  ['已提交给上游', '已提交服务'],
  ['已提交上游', '已提交服务'],
  ['上游暂时不可用', '服务暂时不可用'],
  ['上游', '服务'],
]

const BALANCE_PHRASES = ['余额不足', '额度不足', '请充值', '充值后再试', '现金余额']

// Non-global patterns: a `g` flag would carry lastIndex from one text to the next.
const TECHNICAL = [
  /https?:\/\/\S/i,
  /\d{3}\s+(?:bad request|unauthorized|forbidden|not found|too many requests|internal server error)/i,
  /toapis|openai|from post|from get|上游/i,
  /bearer\s+\S/i,
]

export function scrubUpstream(text: string): string {
  let out = text
  for (const [from, to] of SCRUB) out = out.split(from).join(to)
  return out.trim()
}

export function looksTechnical(text: string): boolean {
  const t = text.trim()
  return t !== '' && TECHNICAL.some((re) => re.test(t))
}

export function codeFallbackMessage(code: string, fallback: string): string {
  switch (code.slice(-4)) {
    case 'E400':
      return '请求参数有误，请检查输入内容后重试'
    case 'E401':
    case 'E403':
      return '服务认证失败，请联系管理员'
    case 'E429':
      return '请求过于频繁，请稍后再试'
    case 'E502':
    case 'E503':
    case 'E504':
      return '服务暂时不可用，请稍后重试'
    default:
      return fallback
  }
}

function errorText(error: unknown): string {
  if (error === null || error === undefined) return ''
  if (error instanceof Error) return error.message
  if (typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message
  }
  return String(error)
}

export function normalizeError(error: unknown, fallback = DEFAULT_ERROR_MESSAGE): NormalizedError {
  // a failed task's error was normalised when it was thrown, and keeps its code
  if (error instanceof TaskError && error.code) return { code: error.code, message: error.message || fallback }
  const text = errorText(error)
  const code = new RegExp(CODE_PATTERN).exec(text)?.[0]
  if (code) {
    const rest = scrubUpstream(text.replace(new RegExp(CODE_PATTERN + '\\s*', 'g'), ''))
    // A coded text may still carry an address, a status line or a vendor: the code's message replaces it.
    const message = rest && !looksTechnical(rest) ? rest : scrubUpstream(codeFallbackMessage(code, fallback))
    return { code, message }
  }
  if (looksTechnical(text)) return { code: 'SYSTEM_E000', message: fallback }
  return { code: '', message: scrubUpstream(text) || fallback }
}

export function errorMessage(error: unknown, fallback = DEFAULT_REQUEST_ERROR): string {
  return normalizeError(error, fallback).message
}

export function isInsufficientBalanceError(error: unknown): boolean {
  const message = normalizeError(error, '').message.toLowerCase()
  return BALANCE_PHRASES.some((phrase) => message.includes(phrase))
}

export interface TaskFailure {
  errorCode?: unknown
  error?: unknown
}

function trimmedText(value: unknown): string {
  return value === null || value === undefined ? '' : String(value).trim()
}

export function normalizeTaskError(
  task: TaskFailure | null | undefined,
  fallback = DEFAULT_TASK_ERROR,
): NormalizedError {
  const code = trimmedText(task?.errorCode)
  const text = scrubUpstream(trimmedText(task?.error))
  // A task's own code is trusted: its text is shown without the technical test.
  if (code) return { code, message: text || codeFallbackMessage(code, fallback) }
  return normalizeError(text, fallback)
}

export class TaskError extends Error {
  code: string

  constructor(message: string, code: string) {
    super(message)
    this.name = 'TaskError'
    this.code = code
  }
}

export function throwTaskError(task: TaskFailure | null | undefined): never {
  const { code, message } = normalizeTaskError(task)
  throw new TaskError(message, code)
}
