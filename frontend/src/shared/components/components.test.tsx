import { act, fireEvent, screen } from "@testing-library/react";
import * as Sentry from "@sentry/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderInTheme } from "../../test/render";
import { setSystemDark } from "../../test/media";
import { reportRenderError } from "../../main/crash/crash-reporting";
import { ErrorBoundary } from "./error-boundary";
import { LoadingButton } from "./loading-button";
import { LogoMark, QuilloLogoFull } from "./logo";
import { ToastProvider, useToast, type ToastColor } from "./toast";

vi.mock("@sentry/react", async (original) => ({
  ...(await original<typeof import("@sentry/react")>()),
  captureException: vi.fn(() => "event-id"),
}));

afterEach(() => {
  vi.mocked(Sentry.captureException).mockClear();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function Notifier({ calls }: { calls: [string, ToastColor?][] }) {
  const { showToast } = useToast();
  return (
    <button type="button" onClick={() => calls.forEach(([m, c]) => showToast(m, c))}>
      notify
    </button>
  );
}

describe("toasts", () => {
  it("shows only the second of two notices in a row", () => {
    renderInTheme(
      <ToastProvider>
        <Notifier calls={[["Saved"], ["Could not save", "danger"]]} />
      </ToastProvider>,
    );
    fireEvent.click(screen.getByText("notify"));
    expect(screen.queryByText("Saved")).toBeNull();
    expect(screen.getByText("Could not save")).toBeTruthy();
    expect(screen.getByText("⚠")).toBeTruthy();
  });

  it("marks success with a check and closes by itself after 1800 ms", async () => {
    vi.useFakeTimers();
    renderInTheme(
      <ToastProvider>
        <Notifier calls={[["Worklog saved"]]} />
      </ToastProvider>,
    );
    fireEvent.click(screen.getByText("notify"));
    expect(screen.getByText("✓")).toBeTruthy();
    await act(async () => {
      // The notice's duration as the users know it, not as the code under test says it.
      vi.advanceTimersByTime(1700);
    });
    expect(screen.queryByText("Worklog saved")).not.toBeNull();
    await act(async () => {
      vi.advanceTimersByTime(200);
    });
    await act(async () => {
      vi.advanceTimersByTime(1000); // the exit transition
    });
    expect(screen.queryByText("Worklog saved")).toBeNull();
  });

  it("marks a neutral notice with a still sign, never a spinning ring", () => {
    renderInTheme(
      <ToastProvider>
        <Notifier calls={[["Record discarded", "neutral"]]} />
      </ToastProvider>,
    );
    fireEvent.click(screen.getByText("notify"));
    const notice = screen.getByText("Record discarded").closest(".MuiSnackbar-root");
    expect(notice?.textContent).toContain("ℹ");
    expect(notice?.querySelector('[role="progressbar"]')).toBeNull();
  });

  it("stands a given inset above the window's bottom edge", () => {
    renderInTheme(
      <ToastProvider bottomInset={53}>
        <Notifier calls={[["Worklog saved"]]} />
      </ToastProvider>,
    );
    fireEvent.click(screen.getByText("notify"));
    const notice = screen.getByText("Worklog saved").closest<HTMLElement>(".MuiSnackbar-root");
    expect(notice && getComputedStyle(notice).getPropertyValue("--Snackbar-inset")).toBe("53px");
  });

  it("refuses to be used outside a provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => renderInTheme(<Notifier calls={[]} />)).toThrow("useToast must be used inside <ToastProvider>");
  });
});

function Broken({ message }: { message: string }): never {
  throw new Error(message);
}

describe("error boundary", () => {
  beforeEach(() => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
  });

  it("replaces the tree by the full fallback and reports once with the component stack", () => {
    const capture = vi.mocked(Sentry.captureException);
    renderInTheme(
      <ErrorBoundary report={reportRenderError}>
        <Broken message="render exploded" />
      </ErrorBoundary>,
      "main",
    );
    expect(screen.getByText("Something went wrong")).toBeTruthy();
    expect(screen.getByText(/The app ran into an unexpected error\./)).toBeTruthy();
    expect(screen.getByText("Reload App")).toBeTruthy();
    expect(screen.getByText("Show error details")).toBeTruthy();
    expect(screen.getByText(/render exploded/, { selector: "pre" })).toBeTruthy();
    expect(capture).toHaveBeenCalledTimes(1);
    const [error, hint] = capture.mock.calls[0] as [Error, { contexts: { react: { componentStack: string } } }];
    expect(error.message).toBe("render exploded");
    expect(hint.contexts.react.componentStack).toContain("Broken");
    const lines = (console.error as unknown as { mock: { calls: unknown[][] } }).mock.calls.map((c) => c[0]);
    expect(lines).toContain("[ErrorBoundary] Unhandled render error:");
    expect(lines).toContain("[ErrorBoundary] Component stack:");
  });

  it("shows the compact fallback with a default text for an empty message", () => {
    renderInTheme(
      <ErrorBoundary compact>
        <Broken message="" />
      </ErrorBoundary>,
    );
    expect(screen.getByText("Something went wrong")).toBeTruthy();
    expect(screen.getByText("An unexpected error occurred.")).toBeTruthy();
    expect(screen.getByText("Reload")).toBeTruthy();
  });

  it("leaves a healthy tree alone", () => {
    renderInTheme(
      <ErrorBoundary>
        <p>fine</p>
      </ErrorBoundary>,
    );
    expect(screen.getByText("fine")).toBeTruthy();
  });
});

describe("loading button", () => {
  const animation = () => document.querySelector("[data-loading-animation]")?.getAttribute("data-loading-animation");

  it("uses the light quillo dots under an unknown palette", () => {
    localStorage.setItem("color-palette", "no-such-palette");
    renderInTheme(<LoadingButton loading>Save</LoadingButton>);
    expect(animation()).toBe("quillo-light");
  });

  it("uses the palette's dark dots when the mode is system and the system is dark", () => {
    setSystemDark(true);
    localStorage.setItem("color-palette", "sakura");
    renderInTheme(<LoadingButton loading>Save</LoadingButton>);
    expect(animation()).toBe("sakura-dark");
  });

  it("shows no dots while not loading and passes the button's properties on", () => {
    const onClick = vi.fn();
    renderInTheme(
      <LoadingButton color="danger" onClick={onClick}>
        Delete
      </LoadingButton>,
    );
    expect(animation()).toBeUndefined();
    fireEvent.click(screen.getByText("Delete"));
    expect(onClick).toHaveBeenCalled();
  });
});

describe("logos", () => {
  it("sizes the word mark by its aspect ratio", () => {
    renderInTheme(<QuilloLogoFull height={40} />);
    const svg = screen.getByRole("img", { name: "Quillo" });
    expect(svg.getAttribute("width")).toBe(String(Math.round(40 * 2.774178180085755)));
    expect(svg.querySelectorAll("path")).toHaveLength(7);
    expect(svg.querySelector("clipPath")).toBeNull();
  });

  it("clips each glyph for the animated reveal", () => {
    renderInTheme(<QuilloLogoFull animated />);
    expect(document.querySelectorAll("clipPath")).toHaveLength(7);
  });

  it("hides the small mark from assistive technology", () => {
    renderInTheme(<LogoMark size={28} />);
    const svg = document.querySelector("svg")!;
    expect(svg.getAttribute("aria-hidden")).toBe("true");
    expect(svg.getAttribute("width")).toBe("28");
  });
});
