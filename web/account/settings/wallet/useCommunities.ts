// Community groups: the inviter's group when there is one, else the site's official groups.
import { ref, shallowRef } from 'vue'
import { apiRequest, platformUrl, readJsonBody, unwrapEnvelope } from '@/core/platform'
import { isRecord } from '@/core/record'
import { communityCards, type CommunityCard } from './communityRules'

// The public site data, asked for without the member's token.
async function siteCommunities(): Promise<unknown> {
  const response = await fetch(platformUrl('/api/portal/site'))
  const site = unwrapEnvelope(await readJsonBody(response))
  return isRecord(site) && isRecord(site.contact) ? site.contact.communities : []
}

export function useCommunities() {
  const cards = shallowRef<CommunityCard[]>([])
  const loading = ref(false)
  let generation = 0

  async function load(): Promise<void> {
    const mine = ++generation
    loading.value = true
    const [agent, site] = await Promise.all([
      apiRequest('/api/client/account/agent-community', 'GET').catch(() => null),
      siteCommunities().catch(() => []),
    ])
    if (mine !== generation) return
    cards.value = communityCards(agent, site)
    loading.value = false
  }

  return { cards, loading, load }
}
