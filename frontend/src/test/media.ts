// A matchMedia stand-in for jsdom: the component library's colour-scheme code needs one, and
// tests choose whether the system prefers a dark appearance.
type Listener = (event: { matches: boolean; media: string }) => void;

let systemDark = false;
const queries = new Set<{ media: string; listeners: Set<Listener> }>();

const matches = (media: string) => media.includes("prefers-color-scheme: dark") && systemDark;

export function setSystemDark(dark: boolean): void {
  systemDark = dark;
  for (const q of queries) for (const l of q.listeners) l({ matches: matches(q.media), media: q.media });
}

export function installMatchMedia(): void {
  window.matchMedia = (media: string) => {
    const entry = { media, listeners: new Set<Listener>() };
    queries.add(entry);
    return {
      media,
      get matches() {
        return matches(media);
      },
      onchange: null,
      addEventListener: (_: string, l: Listener) => entry.listeners.add(l),
      removeEventListener: (_: string, l: Listener) => entry.listeners.delete(l),
      addListener: (l: Listener) => entry.listeners.add(l),
      removeListener: (l: Listener) => entry.listeners.delete(l),
      dispatchEvent: () => false,
    } as unknown as MediaQueryList;
  };
}
