// The materials page's state: works, the square with its filters and pages,
// the published list, the detail, and the actions on them.
import { computed, onBeforeUnmount, reactive, ref, shallowRef } from 'vue'
import { useRoute, useRouter } from 'vue-router'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { ElMessageBox } from 'element-plus/es/components/message-box/index.mjs'
import 'element-plus/es/components/message-box/style/css'
import { syncQuota } from '@/core/overlays/balance'
import { invokeWithChannel, isDesktopShell } from '@/core/desktop'
import { errorMessage } from '@/core/platform'
import { isRecord } from '@/core/record'
import { isLoggedIn, memberSession, refreshMemberData } from '@/core/session'
import { creatorShareText, materialShareText } from '@/core/overlays/share'
import { materialsApi } from '../api'
import { collectWorks } from '../collect'
import { detailAction, detailTitle, downloadAddresses, descriptionText, formatYuan, openStaggered, type MaterialDetail } from '../detail'
import { defaultConfig, localVideoOf, publishBody, publishImages, readConfig, withPlatformCopy, type PublishForm } from '../publish'
import {
  countOpen,
  readFavorites,
  readViews,
  squareKey,
  squareParams,
  toggleFavorite,
  visibleSquareItems,
  type SortOrder,
  type SquareFilters,
  type TypeFilter,
} from '../square'
import { markPublished, typeLabel, type PublishedMaterial, type WorkItem } from '../works'

export interface SquareMaterial extends MaterialDetail {
  materialKey: string
  title?: string
  description?: string
  tags?: unknown
  authorNickname?: string
  authorAvatar?: string
  downloadCount?: number
  publishedAt?: string
}

export type Tab = 'works' | 'square'

export const workKey = (work: WorkItem) => `work:${work.sourceType}:${work.id}`
const FAVORITE_LOGIN = { path: '/login', query: { redirect: '/materials?tag=favorite' } }

function readItems(answer: unknown): SquareMaterial[] {
  const items = isRecord(answer) && Array.isArray(answer.items) ? answer.items : []
  return items.filter((i): i is SquareMaterial => isRecord(i) && typeof i.materialKey === 'string' && i.materialKey !== '')
}

function readDetail(answer: unknown): SquareMaterial | null {
  return isRecord(answer) && typeof answer.materialKey === 'string' && answer.materialKey ? (answer as unknown as SquareMaterial) : null
}

function queryText(value: unknown): string {
  const first = Array.isArray(value) ? value[0] : value
  return typeof first === 'string' ? first.trim() : ''
}

// Each file of a download: inside the desktop shell the host saves it into the
// Downloads folder (the shell sends only clicked links to the browser); in a
// browser a new window without opener and referrer.
function fileOpener(): (address: string) => void {
  if (!isDesktopShell()) return (address) => window.open(address, '_blank', 'noopener,noreferrer')
  return (address) => {
    invokeWithChannel<string, unknown>('download_image_to_downloads', { url: address }, 'onProgress', () => {}).then(
      (path) => ElMessage.success(`已保存至 ${path}`),
      (error) => ElMessage.error(errorMessage(error, '下载失败')),
    )
  }
}

export function useMaterials() {
  const route = useRoute()
  const router = useRouter()

  const tab = ref<Tab>('works')
  const filters = reactive<SquareFilters>({ type: 'all', topic: 'all', sort: 'latest', keyword: '' })
  const config = shallowRef(defaultConfig())
  const favorites = shallowRef<Set<string>>(new Set())
  const views = shallowRef<Record<string, number>>({})

  const signedIn = computed(() => !!memberSession.value?.token)
  const inviteCode = computed(() => {
    const code = memberSession.value?.profile?.inviteCode
    return typeof code === 'string' || typeof code === 'number' ? String(code) : ''
  })

  // works and what is published of them
  const rawWorks = shallowRef<WorkItem[]>([])
  const worksLoading = ref(false)
  const published = shallowRef<PublishedMaterial[]>([])
  const works = computed(() => markPublished(rawWorks.value, published.value))
  const shownWorks = computed(() => (filters.type === 'all' ? works.value : works.value.filter((w) => w.sourceType === filters.type)))
  const income = computed(() =>
    formatYuan(published.value.reduce((sum, item) => sum + (Number((item as { incomeTotal?: unknown }).incomeTotal) || 0), 0)),
  )

  async function loadPublished(): Promise<void> {
    if (!isLoggedIn()) {
      published.value = []
      return
    }
    try {
      const answer = await materialsApi.mine()
      published.value = Array.isArray(answer) ? answer.filter(isRecord) : []
    } catch {
      published.value = []
    }
  }

  // the square
  const squareItems = shallowRef<SquareMaterial[]>([])
  const squareTotal = ref(0)
  const squarePage = ref(0)
  const squareLoading = ref(false)
  const squareLoadingMore = ref(false)
  const squareLoaded = ref(false)
  let squareRun = 0
  let loadedType: TypeFilter = 'all'
  const shownSquare = computed(() => visibleSquareItems(squareItems.value, filters.topic, favorites.value))
  const allLoaded = computed(() => squareLoaded.value && squareItems.value.length >= squareTotal.value)

  async function loadSquare(): Promise<void> {
    const run = ++squareRun
    squareLoadingMore.value = false
    loadedType = filters.type
    if (!isLoggedIn()) {
      squareItems.value = []
      squareTotal.value = 0
      squarePage.value = 0
      squareLoaded.value = true
      return
    }
    squareLoading.value = true
    try {
      const answer = await materialsApi.square(squareParams(filters, 1))
      if (run !== squareRun) return
      squareItems.value = unique(readItems(answer))
      squareTotal.value = Number(isRecord(answer) ? answer.total : 0) || 0
      squarePage.value = 1
    } catch (error) {
      if (run !== squareRun) return
      squareItems.value = []
      squareTotal.value = 0
      squarePage.value = 0
      ElMessage.error(errorMessage(error, '加载素材广场失败'))
    } finally {
      if (run === squareRun) {
        squareLoading.value = false
        squareLoaded.value = true
      }
    }
  }

  function unique(items: SquareMaterial[], known: Set<string> = new Set()): SquareMaterial[] {
    return items.filter((item) => !known.has(item.materialKey) && (known.add(item.materialKey), true))
  }

  async function loadMore(): Promise<boolean> {
    if (!isLoggedIn() || squareLoading.value || squareLoadingMore.value || squareItems.value.length >= squareTotal.value) return false
    const run = squareRun
    squareLoadingMore.value = true
    try {
      const answer = await materialsApi.square(squareParams(filters, squarePage.value + 1))
      if (run !== squareRun) return false
      const added = unique(readItems(answer), new Set(squareItems.value.map((i) => i.materialKey)))
      squarePage.value += 1
      const total = isRecord(answer) ? Number(answer.total) : NaN
      if (Number.isFinite(total)) squareTotal.value = total
      // a page with nothing new ends the list, whatever the total says
      if (!added.length) squareTotal.value = squareItems.value.length
      else squareItems.value = [...squareItems.value, ...added]
      return added.length > 0
    } catch {
      return false
    } finally {
      if (run === squareRun) squareLoadingMore.value = false
    }
  }

  function showTab(next: Tab): void {
    tab.value = next
    if (next === 'square' && (!squareLoaded.value || loadedType !== filters.type)) void loadSquare()
  }

  function selectType(type: TypeFilter): void {
    if (filters.type === type) return
    filters.type = type
    if (tab.value === 'square') void loadSquare()
  }

  function selectTopic(topic: string): void {
    if (filters.topic === topic) return
    if (topic === 'favorite') {
      if (!isLoggedIn()) {
        void router.push(FAVORITE_LOGIN)
        return
      }
      favorites.value = readFavorites()
    }
    filters.topic = topic
    void loadSquare()
  }

  function selectSort(sort: SortOrder): void {
    if (filters.sort === sort) return
    filters.sort = sort
    void loadSquare()
  }

  // favourites and open counts
  function toggleFavoriteKey(key: string): void {
    favorites.value = toggleFavorite(favorites.value, key)
  }
  function countOpenKey(key: string): void {
    views.value = countOpen(views.value, key)
  }

  // work preview
  const previewWork = shallowRef<WorkItem | null>(null)
  const previewOpen = ref(false)
  function openWork(work: WorkItem): void {
    countOpenKey(workKey(work))
    previewWork.value = work
    previewOpen.value = true
  }

  // detail
  const detail = shallowRef<SquareMaterial | null>(null)
  const detailOpen = ref(false)
  const downloading = ref(false)
  // openings still to come end with the page
  const pendingOpenings: (() => void)[] = []

  async function loadDetail(key: string, fallback: string): Promise<void> {
    try {
      const found = readDetail(await materialsApi.detail(key))
      if (!found) throw new Error(fallback)
      detail.value = found
      detailOpen.value = true
    } catch (error) {
      ElMessage.error(errorMessage(error, fallback))
    }
  }

  function openSquare(material: SquareMaterial): void {
    countOpenKey(squareKey(material.materialKey))
    void loadDetail(material.materialKey, '加载详情失败')
  }

  function openFiles(addresses: string[]): void {
    if (!addresses.length) {
      ElMessage.warning('暂无可下载文件')
      return
    }
    if (addresses.length > 1) ElMessage.success(`已开始下载 ${addresses.length} 个文件`)
    pendingOpenings.push(openStaggered(addresses, fileOpener()))
  }

  async function download(material: SquareMaterial): Promise<void> {
    if (!isLoggedIn()) {
      ElMessage.warning('请先登录后下载')
      return
    }
    if (downloading.value) return
    if (!detailAction(material).request) {
      openFiles(downloadAddresses(null, material))
      return
    }
    downloading.value = true
    try {
      const answer = await materialsApi.download(material.materialKey)
      const result = isRecord(answer) ? answer : {}
      if (result.charged === true) ElMessage.success(`已扣费 ¥${formatYuan(result.amount)}，开始下载`)
      else if (result.alreadyOwned === true) ElMessage.info('您已购买，免费重复下载')
      openFiles(downloadAddresses(result, material))
      const key = material.materialKey
      void Promise.all([loadPublished(), loadSquare(), syncQuota(), refreshMemberData().catch(() => null)])
      if (detailOpen.value && detail.value?.materialKey === key) {
        const fresh = readDetail(await materialsApi.detail(key).catch(() => null))
        if (fresh && detailOpen.value && detail.value?.materialKey === key) detail.value = fresh
      }
    } catch (error) {
      ElMessage.error(errorMessage(error, '下载失败'))
    } finally {
      downloading.value = false
    }
  }

  // publishing
  const publishTarget = shallowRef<WorkItem | null>(null)
  const publishOpen = ref(false)
  const publishing = ref(false)

  function startPublish(work: WorkItem): void {
    if (!isLoggedIn()) {
      ElMessage.warning('请先登录后发布素材')
      return
    }
    publishTarget.value = work
    publishOpen.value = true
  }

  async function publish(form: PublishForm): Promise<void> {
    const work = publishTarget.value
    if (!work || publishing.value) return
    if (!form.title.trim()) {
      ElMessage.warning('请填写标题')
      return
    }
    const images = work.mediaType === 'image' ? publishImages(work) : []
    if (images.length) ElMessage.info(images.length > 1 ? `正在为 ${images.length} 张图片生成水印并上传…` : '正在生成水印并上传…')
    else if (localVideoOf(work)) ElMessage.info('正在上传本地视频…')
    publishing.value = true
    try {
      await materialsApi.publish(publishBody(await withPlatformCopy(work), form))
      ElMessage.success(images.length > 1 ? `已发布 ${images.length} 张图片到素材广场` : '已发布到素材广场')
      publishOpen.value = false
      await loadPublished()
      await loadSquare()
    } catch (error) {
      ElMessage.error(errorMessage(error, '发布失败'))
    } finally {
      publishing.value = false
    }
  }

  const unpublishingKey = ref('')
  async function unpublish(work: WorkItem): Promise<void> {
    if (!isLoggedIn()) {
      ElMessage.warning('请先登录后操作')
      return
    }
    const key = work.publishedMaterialKey
    if (!key || unpublishingKey.value) return
    try {
      await ElMessageBox.confirm('下架后该作品将从素材广场移除，已购买用户仍可下载。确认下架？', '下架发布', {
        type: 'warning',
        confirmButtonText: '确认下架',
        cancelButtonText: '取消',
      })
    } catch {
      return
    }
    unpublishingKey.value = key
    try {
      await materialsApi.unpublish(key)
      ElMessage.success('已从素材广场下架')
      await loadPublished()
      await loadSquare()
    } catch (error) {
      ElMessage.error(errorMessage(error, '下架失败'))
    } finally {
      unpublishingKey.value = ''
    }
  }

  // share texts
  const share = reactive({ open: false, text: '', hint: '' })
  function showShare(build: () => string, hint: string): void {
    try {
      share.text = build()
    } catch (error) {
      ElMessage.error((error instanceof Error && error.message) || '生成口令失败')
      return
    }
    share.hint = hint
    share.open = true
  }
  function shareAll(): void {
    const code = inviteCode.value.trim()
    if (!code) {
      ElMessage.warning('暂无邀请码，请稍后在设置中查看')
      return
    }
    showShare(() => creatorShareText(code), '分享您的全部素材广场作品，好友复制口令后打开 QEL AI 即可浏览。')
  }
  function shareMaterial(material: SquareMaterial): void {
    const title = detailTitle(material.title, material.sourceType ?? '')
    showShare(() => materialShareText(material.materialKey), `分享作品「${title}」给好友。`)
  }
  function shareWork(work: WorkItem): void {
    const key = work.publishedMaterialKey
    if (!key) {
      ElMessage.warning('该作品尚未发布')
      return
    }
    showShare(() => materialShareText(key), `分享作品「${work.title}」给好友。`)
  }

  // description dialog
  const description = reactive({ open: false, title: '', text: '' })
  function describe(sourceType: string, prompt: unknown, title: unknown, text: unknown): void {
    const body = descriptionText(prompt, title, text)
    if (!body) return
    const label = sourceType ? typeLabel(sourceType) : ''
    description.title = label ? `${label} · 描述词` : '描述词'
    description.text = body
    description.open = true
  }

  // the route query
  async function actOnQuery(): Promise<void> {
    const open = queryText(route.query.open)
    const keyword = queryText(route.query.keyword)
    const favorite = queryText(route.query.tag) === 'favorite'
    if (favorite) {
      if (!isLoggedIn()) {
        void router.push(FAVORITE_LOGIN)
        return
      }
      tab.value = 'square'
      favorites.value = readFavorites()
      filters.topic = 'favorite'
    }
    if (open || keyword) tab.value = 'square'
    if (keyword && keyword !== filters.keyword) {
      filters.keyword = keyword
      void loadSquare()
    } else if (favorite) void loadSquare()
    if (open) await loadDetail(open, '素材不存在或未发布')
  }

  async function start(): Promise<void> {
    favorites.value = readFavorites()
    views.value = readViews()
    try {
      config.value = readConfig(await materialsApi.config())
    } catch {
      config.value = defaultConfig()
    }
    await Promise.all([loadPublished(), loadSquare()])
    worksLoading.value = true
    try {
      rawWorks.value = await collectWorks(isLoggedIn())
    } finally {
      worksLoading.value = false
    }
    await actOnQuery()
  }

  onBeforeUnmount(() => {
    squareRun++
    for (const cancel of pendingOpenings.splice(0)) cancel()
  })

  return {
    tab,
    filters,
    config,
    favorites,
    views,
    signedIn,
    inviteCode,
    works,
    shownWorks,
    worksLoading,
    income,
    squareItems,
    shownSquare,
    squareTotal,
    squareLoading,
    squareLoadingMore,
    squareLoaded,
    allLoaded,
    loadSquare,
    loadMore,
    showTab,
    selectType,
    selectTopic,
    selectSort,
    toggleFavoriteKey,
    previewWork,
    previewOpen,
    openWork,
    detail,
    detailOpen,
    downloading,
    openSquare,
    download,
    publishTarget,
    publishOpen,
    publishing,
    startPublish,
    publish,
    unpublishingKey,
    unpublish,
    share,
    shareAll,
    shareMaterial,
    shareWork,
    description,
    describe,
    actOnQuery,
    start,
  }
}

export type Materials = ReturnType<typeof useMaterials>
