// Stand-in for the update check and its notice until they land: mounts nothing visible.
export function UpdateCheck() {
  return null;
}
