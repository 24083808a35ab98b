// The provider keys a general save stores, in the order the providers were first cached, with the
// key field's text for the configured provider (last when that provider was never switched away from).
export function keysToStore(cachedKeys: ReadonlyMap<string, string>, provider: string, apiKeyInput: string) {
  const keys = new Map(cachedKeys);
  keys.set(provider, apiKeyInput);
  return [...keys];
}
