// Ids made on this machine: prefix + "_" + milliseconds in base 36 + "_" + six random base-36 characters.
export function clientId(prefix: string, now = Date.now()): string {
  let random = ''
  while (random.length < 6) random += Math.floor(Math.random() * 36).toString(36)
  return `${prefix}_${now.toString(36)}_${random}`
}
