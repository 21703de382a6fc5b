// Test helper: a desktop shell's command bridge answered by handlers; a channel
// argument reaches the handler as its `send` function, which a closed channel ignores.
type Handler = (args: Record<string, unknown>, send: (message: unknown) => void) => unknown

export function fakeBridge(handlers: Record<string, Handler>) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = []
  class Channel {
    static next = 1
    id = Channel.next++
    closed = false
    constructor(public onmessage: (message: unknown) => void) {}
    close() {
      this.closed = true
    }
  }
  window.__QEL_BRIDGE__ = {
    Channel,
    signal: () => {},
    invoke: async (cmd, args = {}) => {
      calls.push({ cmd, args })
      const handler = handlers[cmd]
      if (!handler) throw `command ${cmd} not found`
      const channel = Object.values(args).find((v): v is Channel => v instanceof Channel)
      return handler(args, (m) => {
        if (channel && !channel.closed) channel.onmessage(m)
      })
    },
  }
  return { calls, count: (cmd: string) => calls.filter((c) => c.cmd === cmd).length }
}

export function removeBridge(): void {
  delete window.__QEL_BRIDGE__
}
