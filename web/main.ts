import { createApp } from 'vue'
import 'element-plus/theme-chalk/dark/css-vars.css'
import App from './App.vue'
import { appNavItems, appRoutes } from './appRoutes'
import { signalMounted } from './core/desktop'
import { scheduleStartupUpdateCheck } from './core/overlays/update/useDesktopUpdate'
import { bootstrapMemberAuth, loadAgentConfig, saveAgentConfig } from './core/session'
import { sideNavigation } from './core/shell/navigation'
import { APP_TITLE } from './core/shell/routes'
import { createAppRouter } from './core/shell/router'
import { installUi } from './core/shell/ui'
import { installCreation } from './creation'

// The stored form is always the normalised one.
saveAgentConfig(loadAgentConfig())
// before the session refresh, so that its end reaches the features
installCreation()
void bootstrapMemberAuth()
document.documentElement.classList.add('dark')
document.title = APP_TITLE

const app = createApp(App)
installUi(app)
app.use(createAppRouter(appRoutes))
app.use(sideNavigation(appNavItems))
app.mount('#app')
signalMounted()
scheduleStartupUpdateCheck()
