// Test helper: a real streamed Response. The text is cut at the given byte
// offsets, so chunks can end inside a line or inside a character; chunks are
// handed out one per read. `onEnd` runs when the reader reaches the end or
// lets go; without `close` the stream stays open after the last chunk.
export function streamedResponse(text: string, cuts: number[] = [], close = true, onEnd = () => {}): Response {
  const bytes = new TextEncoder().encode(text)
  const bounds = [0, ...cuts, bytes.length]
  let at = 0
  const body = new ReadableStream<Uint8Array>(
    {
      pull(controller) {
        if (at + 1 < bounds.length) {
          controller.enqueue(bytes.slice(bounds[at], bounds[at + 1]))
          at++
        } else if (close) {
          controller.close()
          onEnd()
        }
      },
      cancel: onEnd,
    },
    { highWaterMark: 0 },
  )
  return new Response(body, { status: 200, headers: { 'Content-Type': 'text/event-stream' } })
}
