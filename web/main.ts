import { createApp } from 'vue'
import 'element-plus/theme-chalk/dark/css-vars.css'
import App from './App.vue'
import { appRoutes } from './appRoutes'
import { signalMounted } from './core/bridge'
import { loadAgentConfig, saveAgentConfig } from './core/env'
import { APP_TITLE } from './core/routes'
import { createAppRouter } from './core/router'
import { bootstrapMemberAuth } from './core/session'
import { installUi } from './core/ui'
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
app.mount('#app')
signalMounted()
