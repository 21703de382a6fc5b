import { expect, it } from 'vitest'
import { clientId } from './clientId'

it('joins the prefix, the time in base 36 and six random base-36 characters', () => {
  expect(clientId('msg', 36 ** 3 + 35)).toMatch(/^msg_100z_[0-9a-z]{6}$/)
  expect(clientId('a')).not.toBe(clientId('a'))
})
