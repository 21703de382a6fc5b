// The editor's actions (cards 5 to 7): compose with the optional watermark
// export, trim, export, video information, cover and background music, always
// on the production state's video URL. Like the steps, a running wait outlives
// the page.
import { ref } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { isRecord } from '@/core/record'
import * as agent from '../live_agent/api'
import { addRecord, makeRecord } from '../production/history'
import { holdProduction, production } from '../production/state'
import { editRequest, videoInfoNotice, COMPLIANCE_WARNING, type EditorValues } from './requests'
import { queueNotice, resultField, taskIdOf, waitForWorkbenchTask, type TaskListener } from './taskWait'

const asText = (value: unknown) => (typeof value === 'string' ? value : value == null ? '' : String(value))
const resultText = (task: unknown, name: string) => asText(isRecord(task) && isRecord(task.result) ? task.result[name] : '')

export function useEditor(editor: EditorValues) {
  const composeNotice = ref('')
  const listener: TaskListener = (_p, _m, task) => {
    composeNotice.value = queueNotice(task)
  }

  // After a change of member the results go to a copy and the record to the member who started it.
  async function compose(): Promise<void> {
    const checked = editRequest(production, editor)
    if ('warning' in checked) return void ElMessage.warning(checked.warning)
    const held = holdProduction()
    const say = (show: () => void) => held.own() && show()
    const record = () => addRecord(makeRecord('step5_edit', new Date(), held.state()), held.owner)
    production.overallStatus = 'submitting'
    composeNotice.value = ''
    try {
      const answer = await agent.editVideo(checked.body)
      const taskId = taskIdOf(answer)
      // Without a task there is nothing to follow: the answer is the result.
      if (taskId) held.state().overallStatus = 'processing'
      const task = taskId ? await waitForWorkbenchTask(taskId, listener) : answer
      const composed = resultText(task, 'videoUrl') || asText(resultField(task, 'videoUrl'))
      if (!composed) {
        say(() => ElMessage.error('合成失败'))
        held.state().overallStatus = 'failed'
        record()
        return
      }
      Object.assign(held.state(), { videoUrl: composed, playerStatus: '合成完成' })
      say(() => ElMessage.success('视频合成完成'))
      if (editor.watermark) {
        const exported = await agent.exportVideo({ videoUrl: composed, watermark: true, title: held.state().videoTitle })
        const exportId = taskIdOf(exported)
        const done = exportId ? await waitForWorkbenchTask(exportId, listener) : exported
        const download = resultText(done, 'downloadUrl')
        if (download) {
          held.state().videoUrl = download
          say(() => ElMessage.success('水印已叠加'))
        }
      }
      held.state().overallStatus = 'success'
      record()
    } catch {
      say(() => ElMessage.error('合成失败'))
      held.state().overallStatus = 'failed'
    }
  }

  async function trim(): Promise<void> {
    const held = holdProduction()
    try {
      const answer = await agent.trimVideo({ videoUrl: production.videoUrl, startSec: editor.trimStart, durationSec: editor.trimDuration })
      const taskId = taskIdOf(answer)
      const url = resultText(taskId ? await waitForWorkbenchTask(taskId) : answer, 'videoUrl')
      if (!held.own()) return
      if (url) {
        production.videoUrl = url
        ElMessage.success('裁剪完成')
      }
    } catch {
      ElMessage.error('裁剪失败')
    }
  }

  const exporting = ref(false)

  // `save` takes the exported file to disk (the save dialog and download, or the browser's)
  async function exportSave(save: (url: string) => Promise<void>): Promise<void> {
    if (!editor.compliance) {
      ElMessage.warning(COMPLIANCE_WARNING)
      return
    }
    if (exporting.value) return
    exporting.value = true
    let url = ''
    try {
      const answer = await agent.exportVideo({ videoUrl: production.videoUrl, title: production.videoTitle, watermark: editor.watermark })
      const taskId = taskIdOf(answer)
      url = resultText(taskId ? await waitForWorkbenchTask(taskId) : answer, 'downloadUrl')
    } catch {
      ElMessage.error('导出失败')
    } finally {
      exporting.value = false
    }
    if (url) await save(url)
  }

  async function info(): Promise<void> {
    const held = holdProduction()
    try {
      const shown = videoInfoNotice(await agent.videoInfo({ videoUrl: production.videoUrl }))
      if (!shown || !held.own()) return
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
    const held = holdProduction()
    try {
      const url = asText(resultField(await agent.uploadBgm(file), 'bgmUrl'))
      if (url && held.own()) {
        production.bgmName = url
        ElMessage.success('BGM 上传成功')
      }
    } catch {
      ElMessage.error('BGM 上传失败')
    }
  }

  return { composeNotice, compose, trim, exporting, exportSave, info, cover, uploadBgm }
}

