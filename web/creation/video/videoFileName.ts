// The name a saved video gets: letters, digits, "_", "-" and CJK ideographs of the
// prompt stay; every other run becomes one "_".
export function videoFileName(prompt: string, now: number = Date.now()): string {
  const cleaned = prompt.trim().replace(/[^\p{L}\p{N}_\-\u4e00-\u9fff]+/gu, '_')
  const base = Array.from(cleaned).slice(0, 40).join('')
  return `${base || 'video'}_${now}.mp4`
}
