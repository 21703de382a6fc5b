// The workbench's steps: each checks its inputs, submits, follows its task,
// writes its outputs into the shared production state and records the step.
// A running wait outlives the page: it only touches shared state and messages.
import { reactive, ref } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { isRecord } from '@/core/record'
import { submitScriptRewrite, type RewriteRequest } from '@/creation'
import {
  addRecord,
  followSubmission,
  makeRecord,
  production,
  queueNotice,
  resultField,
  taskIdOf,
  waitForTask,
  type OverallStatus,
  type RecordKind,
  type TaskListener,
} from '../client/liveAgent'
import * as agent from '../client/localAgent'
import {
  editRequest,
  extractRequest,
  generateRequest,
  rewriteRequest,
  synthesizeRequest,
  videoInfoNotice,
  COMPLIANCE_WARNING,
  type Checked,
  type EditorValues,
  type FaceMode,
  type RewriteOptions,
} from './requests'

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

export function useStudio() {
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

  // The frame every step shares; `read` writes the outputs and says whether they are there.
  async function run(
    step: StepName,
    kind: RecordKind,
    send: () => Promise<unknown>,
    read: (result: unknown) => boolean,
    texts: { ok: string; empty: string; error: string },
    follow: (answer: unknown) => Promise<unknown>,
  ): Promise<void> {
    steps[step] = 'submitting'
    try {
      const answer = await send()
      if (taskIdOf(answer)) steps[step] = 'processing'
      const result = await follow(answer)
      const status: OverallStatus = read(result) ? 'success' : 'failed'
      steps[step] = status
      production.overallStatus = status
      addRecord(makeRecord(kind))
      if (status === 'success') ElMessage.success(texts.ok)
      else ElMessage.error(texts.empty)
    } catch {
      steps[step] = 'failed'
      production.overallStatus = 'failed'
      ElMessage.error(texts.error)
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
      (result) => {
        production.extractedText = asText(resultField(result, 'text')) || trimmed
        production.extractedTitle = asText(resultField(result, 'title'))
        production.extractedKeywords = listOf(result, 'keywords')
        return production.extractedText.trim() !== ''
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
      (result) => {
        production.rewrittenText = asText(resultField(result, 'text'))
        production.rewrittenTitle = asText(resultField(result, 'title'))
        production.rewrittenKeywords = listOf(result, 'keywords')
        return production.rewrittenText.trim() !== ''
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
      (result) => {
        production.audioUrl = asText(resultField(result, 'audioUrl'))
        notices.tts = ''
        return production.audioUrl !== ''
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
      (result) => {
        production.videoUrl = asText(resultField(result, 'videoUrl'))
        notices.generate = ''
        return production.videoUrl !== ''
      },
      { ok: '数字人生成完成', empty: '生成失败', error: '生成失败' },
      (answer) => followSubmission(answer, listenerFor('generate')),
    )
  }

  return { steps, progress, notices, busy, extract, rewrite, synthesize, generate }
}

// Voices, presets and the face upload

export async function loadVoices(demoMap: Map<string, string>): Promise<void> {
  let list: unknown
  try {
    list = await agent.listVoices()
  } catch {
    return
  }
  if (!Array.isArray(list) || list.length === 0) return
  const names: string[] = []
  demoMap.clear()
  for (const voice of list) {
    if (!isRecord(voice)) continue
    const name = asText(voice.name)
    if (!name) continue
    names.push(name)
    if (asText(voice.demoUrl)) demoMap.set(name, asText(voice.demoUrl))
  }
  if (names.length === 0) return
  production.voiceNames = names
  if (!names.includes(production.selectedVoice)) production.selectedVoice = names[0]
}

export async function loadPresets(): Promise<void> {
  try {
    const presets = await agent.speechPresets()
    const options = (value: unknown) =>
      (value as unknown[]).filter(isRecord).map((o) => ({ key: asText(o.key), label: asText(o.label) }))
    if (Array.isArray(presets.emotion)) production.emotionOptions = options(presets.emotion)
    if (Array.isArray(presets.style)) production.styleOptions = options(presets.style)
    if (Array.isArray(presets.dialect)) production.dialectOptions = options(presets.dialect)
  } catch {
    // The options stay as they were.
  }
}

// Returns the face mode the upload switched to, or null.
export async function uploadFaceFile(file: File): Promise<{ mode: FaceMode; url: string } | null> {
  const isVideo = file.type.startsWith('video/')
  production.faceUrl = ''
  try {
    const url = asText(resultField(await agent.uploadFace(file), 'faceUrl'))
    if (!url) {
      ElMessage.error(isVideo ? '视频上传失败' : '上传失败')
      return null
    }
    if (!isVideo) production.faceUrl = url
    ElMessage.success(isVideo ? '视频已上传' : '上传成功')
    return { mode: isVideo ? 'video' : 'image', url }
  } catch {
    ElMessage.error(isVideo ? '视频上传失败，请检查后端服务' : '上传失败')
    return null
  }
}

// Editor actions

const resultText = (task: unknown, name: string) => asText(isRecord(task) && isRecord(task.result) ? task.result[name] : '')

export function useEditor(editor: EditorValues) {
  const composeNotice = ref('')
  const listener: TaskListener = (_p, _m, task) => {
    composeNotice.value = queueNotice(task)
  }

  async function compose(): Promise<void> {
    const checked = editRequest(production, editor)
    if (warn(checked)) return
    production.overallStatus = 'submitting'
    composeNotice.value = ''
    try {
      const answer = await agent.editVideo(checked.body)
      const taskId = taskIdOf(answer)
      // Without a task there is nothing to follow: the answer is the result.
      if (taskId) production.overallStatus = 'processing'
      const task = taskId ? await waitForTask(taskId, listener) : answer
      const composed = resultText(task, 'videoUrl') || asText(resultField(task, 'videoUrl'))
      if (!composed) {
        ElMessage.error('合成失败')
        production.overallStatus = 'failed'
        addRecord(makeRecord('step5_edit'))
        return
      }
      production.videoUrl = composed
      production.playerStatus = '合成完成'
      ElMessage.success('视频合成完成')
      if (editor.watermark) {
        const exported = await agent.exportVideo({ videoUrl: composed, watermark: true, title: production.videoTitle })
        const exportId = taskIdOf(exported)
        const done = exportId ? await waitForTask(exportId, listener) : exported
        const download = resultText(done, 'downloadUrl')
        if (download) {
          production.videoUrl = download
          ElMessage.success('水印已叠加')
        }
      }
      production.overallStatus = 'success'
      addRecord(makeRecord('step5_edit'))
    } catch {
      ElMessage.error('合成失败')
      production.overallStatus = 'failed'
    }
  }

  async function trim(): Promise<void> {
    try {
      const answer = await agent.trimVideo({ videoUrl: production.videoUrl, startSec: editor.trimStart, durationSec: editor.trimDuration })
      const taskId = taskIdOf(answer)
      const url = resultText(taskId ? await waitForTask(taskId) : answer, 'videoUrl')
      if (url) {
        production.videoUrl = url
        ElMessage.success('裁剪完成')
      }
    } catch {
      ElMessage.error('裁剪失败')
    }
  }

  async function exportSave(open: (url: string) => void): Promise<void> {
    if (!editor.compliance) {
      ElMessage.warning(COMPLIANCE_WARNING)
      return
    }
    try {
      const answer = await agent.exportVideo({ videoUrl: production.videoUrl, title: production.videoTitle, watermark: editor.watermark })
      const taskId = taskIdOf(answer)
      const url = resultText(taskId ? await waitForTask(taskId) : answer, 'downloadUrl')
      if (url) open(url)
    } catch {
      ElMessage.error('导出失败')
    }
  }

  async function info(): Promise<void> {
    try {
      const shown = videoInfoNotice(await agent.videoInfo({ videoUrl: production.videoUrl }))
      if (!shown) return
      production.duration = shown.duration
      ElMessage.info(shown.notice)
    } catch {
      ElMessage.error('获取失败')
    }
  }

  async function cover(): Promise<void> {
    try {
      await agent.setVideoCover({ videoUrl: production.videoUrl, timePos: '1.0' })
      ElMessage.success('封面任务已提交')
    } catch {
      ElMessage.error('封面生成失败')
    }
  }

  async function uploadBgm(file: File): Promise<void> {
    try {
      const url = asText(resultField(await agent.uploadBgm(file), 'bgmUrl'))
      if (url) {
        production.bgmName = url
        ElMessage.success('BGM 上传成功')
      }
    } catch {
      ElMessage.error('BGM 上传失败')
    }
  }

  return { composeNotice, compose, trim, exportSave, info, cover, uploadBgm }
}

