// The member session and the agent configuration: the one place features take them from.
export * from './agentConfig'
export * from './store'
export * from './operations'
