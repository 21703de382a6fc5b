// The workbench's steps: each checks its inputs, submits, follows its task,
// writes its outputs into the shared production state and records the step.
// A running wait outlives the page: it only touches shared state and messages.
import { reactive } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { isRecord } from '@/core/record'
import { submitScriptRewrite, type RewriteRequest } from '@/creation'
import * as agent from '../live_agent/api'
import { addRecord, makeRecord, type RecordKind } from '../production/history'
import { holdProduction, production, type OverallStatus, type ProductionState } from '../production/state'
import {
  extractRequest,
  generateRequest,
  rewriteRequest,
  synthesizeRequest,
  type Checked,
  type FaceMode,
  type RewriteOptions,
} from './requests'
import { followSubmission, queueNotice, resultField, taskIdOf, type TaskListener } from './taskWait'

export type StepName = 'extract' | 'rewrite' | 'tts' | 'generate'

const asText = (value: unknown) => (typeof value === 'string' ? value : value == null ? '' : String(value))
const listOf = (answer: unknown, name: string): string[] =>
  isRecord(answer) && Array.isArray(answer[name]) ? (answer[name] as unknown[]).map(asText) : []

function warn(checked: Checked): checked is { warning: string; error?: boolean } {
  if (!('warning' in checked)) return false
  if (checked.error) ElMessage.error(checked.warning)
  else ElMessage.warning(checked.warning)
  return true
}

export function useWorkbenchSteps() {
  const steps = reactive<Record<StepName, OverallStatus>>({ extract: 'idle', rewrite: 'idle', tts: 'idle', generate: 'idle' })
  const progress = reactive({ tts: 0, generate: 0 })
  const notices = reactive({ tts: '', generate: '' })
  const busy = (step: StepName) => steps[step] === 'submitting' || steps[step] === 'processing'

  function listenerFor(step: 'tts' | 'generate'): TaskListener {
    return (value, _message, task) => {
      progress[step] = value
      notices[step] = queueNotice(task)
    }
  }

  // The frame every step shares; `read` writes the outputs into `into` and says whether they are
  // there. A step that ends after its member left tells the next member nothing.
  async function run(
    step: StepName,
    kind: RecordKind,
    send: () => Promise<unknown>,
    read: (result: unknown, into: ProductionState) => boolean,
    texts: { ok: string; empty: string; error: string },
    follow: (answer: unknown) => Promise<unknown>,
  ): Promise<void> {
    const held = holdProduction()
    steps[step] = 'submitting'
    try {
      const answer = await send()
      if (taskIdOf(answer)) steps[step] = 'processing'
      const result = await follow(answer)
      const into = held.state()
      const status: OverallStatus = read(result, into) ? 'success' : 'failed'
      steps[step] = status
      into.overallStatus = status
      addRecord(makeRecord(kind, new Date(), into), held.owner)
      if (!held.own()) return
      if (status === 'success') ElMessage.success(texts.ok)
      else ElMessage.error(texts.empty)
    } catch {
      steps[step] = 'failed'
      held.state().overallStatus = 'failed'
      if (held.own()) ElMessage.error(texts.error)
    }
  }

  function extract(): Promise<void> | undefined {
    const checked = extractRequest(production.scriptInput)
    if (warn(checked)) return
    const trimmed = production.scriptInput.trim()
    return run(
      'extract',
      'step1_extract',
      () => agent.extractScript(checked.body),
      (result, into) => {
        into.extractedText = asText(resultField(result, 'text')) || trimmed
        into.extractedTitle = asText(resultField(result, 'title'))
        into.extractedKeywords = listOf(result, 'keywords')
        return into.extractedText.trim() !== ''
      },
      { ok: '文案提取完成', empty: '提取失败', error: '提取失败' },
      (answer) => followSubmission(answer),
    )
  }

  function rewrite(options: RewriteOptions): Promise<void> | undefined {
    const checked = rewriteRequest(production.extractedText, options)
    if (warn(checked)) return
    return run(
      'rewrite',
      'step2_rewrite',
      () => submitScriptRewrite(checked.body as unknown as RewriteRequest),
      (result, into) => {
        into.rewrittenText = asText(resultField(result, 'text'))
        into.rewrittenTitle = asText(resultField(result, 'title'))
        into.rewrittenKeywords = listOf(result, 'keywords')
        return into.rewrittenText.trim() !== ''
      },
      { ok: '改写完成', empty: '改写失败', error: '改写失败' },
      (answer) => followSubmission(answer, undefined, 'online'),
    )
  }

  function synthesize(): Promise<void> | undefined {
    const checked = synthesizeRequest(production)
    if (warn(checked)) return
    progress.tts = 0
    notices.tts = ''
    return run(
      'tts',
      'step3_tts',
      () => agent.synthesizeVoice(checked.body),
      (result, into) => {
        into.audioUrl = asText(resultField(result, 'audioUrl'))
        notices.tts = ''
        return into.audioUrl !== ''
      },
      { ok: 'TTS 生成完成', empty: '生成失败', error: '生成失败' },
      (answer) => followSubmission(answer, listenerFor('tts')),
    )
  }

  function generate(mode: FaceMode, faceVideoUrl: string): Promise<void> | undefined {
    const checked = generateRequest(production, mode, faceVideoUrl)
    if (warn(checked)) {
      if ('error' in checked && checked.error) steps.generate = 'failed'
      return
    }
    progress.generate = 0
    notices.generate = ''
    production.videoUrl = ''
    return run(
      'generate',
      'step4_generate',
      () => agent.generateVideo(checked.body),
      (result, into) => {
        into.videoUrl = asText(resultField(result, 'videoUrl'))
        notices.generate = ''
        return into.videoUrl !== ''
      },
      { ok: '数字人生成完成', empty: '生成失败', error: '生成失败' },
      (answer) => followSubmission(answer, listenerFor('generate')),
    )
  }

  return { steps, progress, notices, busy, extract, rewrite, synthesize, generate }
}

// Returns the face mode the upload switched to, or null.
export async function uploadFaceFile(file: File): Promise<{ mode: FaceMode; url: string } | null> {
  const isVideo = file.type.startsWith('video/')
  production.faceUrl = ''
  const held = holdProduction()
  try {
    const url = asText(resultField(await agent.uploadFace(file), 'faceUrl'))
    if (!held.own()) return null
    if (!url) {
      ElMessage.error(isVideo ? '视频上传失败' : '上传失败')
      return null
    }
    if (!isVideo) production.faceUrl = url
    ElMessage.success(isVideo ? '视频已上传' : '上传成功')
    return { mode: isVideo ? 'video' : 'image', url }
  } catch {
    if (held.own()) ElMessage.error(isVideo ? '视频上传失败，请检查后端服务' : '上传失败')
    return null
  }
}
