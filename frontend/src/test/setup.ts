import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";
import { FakeCore } from "./fake-core";
import { installMatchMedia, setSystemDark } from "./media";

installMatchMedia();
// Every test file starts with its own core, installed before the modules under test load.
new FakeCore().install();

afterEach(() => {
  cleanup();
  localStorage.clear();
  setSystemDark(false);
});
