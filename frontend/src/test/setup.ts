import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";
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

if (hasDom) installDom();

// Tests that talk to the fake backend on loopback wait for real answers; a loaded machine (the
// C++ build beside them) can take more than the library's default second to give one.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => {
  if (!hasDom) return;
  cleanup();
  localStorage.clear();
  setSystemDark(false);
});
