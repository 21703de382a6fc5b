import { createApp } from 'vue'
import 'element-plus/theme-chalk/dark/css-vars.css'
import App from './App.vue'
import { signalMounted } from './core/bridge'

document.documentElement.classList.add('dark')
document.title = __APP_TITLE__
createApp(App).mount('#app')
signalMounted()
