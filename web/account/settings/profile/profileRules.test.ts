import { describe, expect, it } from 'vitest'
import { avatarProblem, initialOf, passwordChannels, shareRatesText } from './profileRules'

describe('password channels', () => {
  it.each([
    ['138 0013 8000', ['email', 'phone']],
    ['138-0013-8000', ['email', 'phone']],
    ['+86 138 0013 8000', ['email']],
    ['1380013800', ['email']],
    ['23800138000', ['email']],
    ['', ['email']],
    [undefined, ['email']],
  ])('phone %s offers %s', (phone, channels) => expect(passwordChannels(phone).map((c) => c.value)).toEqual(channels))
})

describe('avatar', () => {
  it.each([
    [{ type: 'image/png', size: 1048576 }, ''],
    [{ type: 'image/png', size: 1048577 }, '头像请小于 1MB'],
    [{ type: 'text/plain', size: 10 }, '请选择图片文件'],
    [{ type: '', size: 10 }, '请选择图片文件'],
  ])('%o → %s', (file, problem) => expect(avatarProblem(file)).toBe(problem))

  it.each([
    ['alice', 'A'],
    ['  bob', 'B'],
    ['', '用'],
    [null, '用'],
    ['😀x', '😀'],
  ])('initial of %s is %s', (name, initial) => expect(initialOf(name)).toBe(initial))
})

describe('share rates', () => {
  it.each([
    ['member defaults', { isAgent: false }, null, '一级 5%，二级 2%'],
    ['member figures', {}, { memberL1Rate: 0.1, config: { l2Rate: 0.04 } }, '一级 10%，二级 4%'],
    ['agent rates', { isAgent: true, agentL1Rate: 0.085, agentL2Rate: 0.04 }, null, '一级 8.5%，二级 4%'],
    ['agent without rates', { isAgent: '1' }, null, '一级 8%，二级 3%'],
    ['agent with a zero rate', { isAgent: 1, agentL1Rate: 0, agentL2Rate: 0.05 }, { defaultAgentL1Rate: 0.12 }, '一级 12%，二级 5%'],
    ['figures decide agency', { isAgent: true }, { isAgent: false }, '一级 5%，二级 2%'],
  ])('%s', (_, profile, figures, text) => expect(shareRatesText(profile, figures)).toBe(text))
})
