import type { App } from 'vue'
import { provideGlobalConfig } from 'element-plus/es/components/config-provider/index.mjs'
import zhCn from 'element-plus/es/locale/lang/zh-cn'

// Components are imported where they are used, a template's by the build. The
// locale is provided on the app and as the kit's global default, so that boxes
// opened by ElMessageBox(), which render outside the component tree, speak
// Chinese too.
export function installUi(app: App): App {
  provideGlobalConfig({ locale: zhCn }, app, true)
  return app
}
