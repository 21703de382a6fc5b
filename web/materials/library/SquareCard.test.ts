import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import MaterialDetailDialog from './MaterialDetailDialog.vue'
import SquareCard from './SquareCard.vue'

// Another member's addresses on the viewer's own machine and network, as the platform might list them.
const LOOPBACK = 'http://127.0.0.1:8020/api/live-agent/video/audio-extract?videoUrl=http://127.0.0.1:9900/internal/admin?action=reboot'
const PRIVATE_AVATAR = 'http://192.168.1.1/cgi-bin/reboot.png'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

// every address the page would load: media sources and pictures
const loaded = () => [...document.querySelectorAll<HTMLElement>('img, video, source')].map((e) => e.getAttribute('src') ?? '')

describe('square media from the viewer\'s own network', () => {
  it.each([
    ['a video', { mediaType: 'video', sourceType: 'oral' }, true],
    ['a picture', { mediaType: 'image', sourceType: 'image' }, false],
  ])('a card of %s loads nothing from it and says there is no preview', async (_name, kind, video) => {
    const material = { materialKey: 'mat-aaaaaaaaaaaa', title: '猫', previewUrl: LOOPBACK, authorAvatar: PRIVATE_AVATAR, authorNickname: '小明', ...kind }
    wrapper = mount(SquareCard, { props: { material, mediaHeight: 200, opens: 0, favorite: false, video }, attachTo: document.body })
    expect(loaded()).toEqual([])
    expect(document.body.textContent).toContain('无法加载预览')
    expect(document.body.textContent).toContain('小')
  })

  it('a card of a public address shows it', () => {
    const material = { materialKey: 'mat-aaaaaaaaaaaa', previewUrl: 'https://cdn.qelai.com/a.jpg', authorAvatar: 'https://cdn.qelai.com/u.png', mediaType: 'image' }
    wrapper = mount(SquareCard, { props: { material, mediaHeight: 200, opens: 0, favorite: false, video: false }, attachTo: document.body })
    expect(loaded()).toEqual(['https://cdn.qelai.com/a.jpg', 'https://cdn.qelai.com/u.png'])
  })

  it('the detail loads nothing from it either', async () => {
    const material = { materialKey: 'mat-aaaaaaaaaaaa', title: '猫', mediaType: 'video', previewUrl: LOOPBACK, authorAvatar: PRIVATE_AVATAR, price: 1 }
    wrapper = mount(MaterialDetailDialog, {
      props: { material, modelValue: true, opens: 0, favorite: false, downloading: false },
      attachTo: document.body,
    })
    await flushPromises()
    expect(document.body.textContent).toContain('素材详情')
    expect(loaded()).toEqual([])
  })
})
