// The platform server's contract: its address, the request helper, the error
// normaliser, event streams and media addresses.
export * from './endpoints'
export * from './api'
export * from './errors'
export * from './eventStream'
export * from './media'
export * from './localAddress'
