import { cleanup, configure } from "@testing-library/react";
import { afterAll, afterEach } from "vitest";
import { FakeCore } from "./fake-core";
import { installMatchMedia, setSystemDark } from "./media";

// Pure tests run without a DOM (faster); the rest of this file is for the DOM tests.
const hasDom = typeof window !== "undefined";

function installDom() {
  installMatchMedia();
  // jsdom has no canvas; the animation player only needs a context that accepts calls.
  HTMLCanvasElement.prototype.getContext = function () {
    const store: Record<string | symbol, unknown> = {};
    return new Proxy(store, {
      get: (target, key) => (key in target ? target[key] : () => ({ data: [] })),
      set: (target, key, value) => {
        target[key] = value;
        return true;
      },
    });
  } as unknown as HTMLCanvasElement["getContext"];
  // Every test file starts with its own core, installed before the modules under test load.
  new FakeCore().install();
}

// A library's start-up poll (an interval that reads `document` until the page is ready) must
// not outlive the file's DOM: every interval still running when the file ends is cleared, and
// one started later (a lazy import that resolves after the last test) is cleared at once.
function clearIntervalsAtTheEnd() {
  const running = new Set<ReturnType<typeof setInterval>>();
  let ended = false;
  const realSet = globalThis.setInterval;
  const realClear = globalThis.clearInterval;
  globalThis.setInterval = ((...args: Parameters<typeof setInterval>) => {
    const id = realSet(...args);
    if (ended) realClear(id);
    else running.add(id);
    return id;
  }) as typeof setInterval;
  globalThis.clearInterval = ((id?: ReturnType<typeof setInterval>) => {
    if (id !== undefined) running.delete(id);
    realClear(id);
  }) as typeof clearInterval;
  afterAll(() => {
    ended = true;
    for (const id of running) realClear(id);
    running.clear();
  });
}

if (hasDom) {
  installDom();
  clearIntervalsAtTheEnd();
}

// Tests that talk to the fake backend on loopback wait for real answers; a loaded machine (the
// C++ build beside them) can take several seconds to give one.
configure({ asyncUtilTimeout: 15_000 });

afterEach(() => {
  if (!hasDom) return;
  cleanup();
  localStorage.clear();
  setSystemDark(false);
});
