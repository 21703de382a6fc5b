import { describe, expect, it } from 'vitest'
import { createApp, nextTick } from 'vue'
import { ElMessageBox } from 'element-plus/es/components/message-box/index.mjs'
import 'element-plus/es/components/message-box/style/css'
import { installUi } from './ui'

describe('component kit', () => {
  it('shows message-box buttons in Chinese', async () => {
    const app = installUi(createApp({ render: () => null }))
    app.mount(document.createElement('div'))
    const answer = ElMessageBox.confirm('确认删除？', '提示').catch((action) => action)
    await nextTick()
    const buttons = [...document.querySelectorAll('.el-message-box__btns button')].map((b) => b.textContent?.trim())
    expect(buttons).toEqual(['取消', '确定'])
    ;(document.querySelector('.el-message-box__btns button') as HTMLButtonElement).click()
    expect(await answer).toBe('cancel')
    app.unmount()
  })
})
