import type { App } from 'vue'
import { provideGlobalConfig } from 'element-plus/es/components/config-provider/index.mjs'
import { ElMessageBox } from 'element-plus/es/components/message-box/index.mjs'
import 'element-plus/es/components/message-box/style/css'
import zhCn from 'element-plus/es/locale/lang/zh-cn'

// Components are imported where they are used. The locale is provided on the
// app itself (not only by a config provider in the tree) so that boxes opened
// by ElMessageBox(), which render outside the tree, speak Chinese too.
export function installUi(app: App): App {
  provideGlobalConfig({ locale: zhCn }, app, true)
  app.use(ElMessageBox)
  return app
}
