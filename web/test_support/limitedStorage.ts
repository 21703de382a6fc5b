// Test helper: the page's local storage replaced by one that refuses a write once it
// would hold more than `limit` characters (keys and values), as a full web view store
// does; the values already stored carry over. `refuse` turns down chosen writes outright.
import { vi } from 'vitest'

export function limitLocalStorage(limit: number, refuse: (key: string) => boolean = () => false): Map<string, string> {
  const items = new Map<string, string>()
  for (let i = 0; i < localStorage.length; i++) {
    const key = localStorage.key(i)!
    items.set(key, localStorage.getItem(key)!)
  }
  const used = (except: string) => [...items].reduce((n, [k, v]) => (k === except ? n : n + k.length + v.length), 0)
  const store = {
    get length() {
      return items.size
    },
    key: (i: number) => [...items.keys()][i] ?? null,
    getItem: (key: string) => items.get(key) ?? null,
    setItem(key: string, value: string) {
      if (refuse(key) || used(key) + key.length + String(value).length > limit) throw new DOMException('full', 'QuotaExceededError')
      items.set(key, String(value))
    },
    removeItem: (key: string) => void items.delete(key),
    clear: () => items.clear(),
  }
  vi.stubGlobal('localStorage', store)
  return items
}
