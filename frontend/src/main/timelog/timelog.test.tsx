import { screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { TimeLog } from "./TimeLog";
import { installCore, ISSUES, mountInMain, worklog } from "./timelog-world";

vi.setConfig({ testTimeout: 20_000 });

const at = (h: number, m = 0, dayOffset = 0) => {
  const d = new Date();
  d.setDate(d.getDate() + dayOffset);
  d.setHours(h, m, 0, 0);
  return d;
};

describe("the Time Log", () => {
  it("shows today's rows newest first with their total", async () => {
    installCore([worklog(ISSUES[0], at(9), 3600), worklog(ISSUES[1], at(11), 1800)]);
    mountInMain(<TimeLog onQuickStart={() => undefined} onFillGap={() => undefined} livePreview={null} />);
    await waitFor(() => expect(screen.getByTestId("timelog-total").textContent).toBe("1h 30m"));
    const keys = screen
      .getAllByTitle("Click to start timer · Shift+Click to open in browser")
      .map((c) => c.textContent);
    expect(keys).toEqual(["QU-2", "QU-1"]);
    // A summary from Jira is text, never markup.
    expect(screen.getByText("Review the <b>login</b> page")).toBeTruthy();
    expect(document.querySelector("b")).toBeNull();
    const row = screen.getByText("Write the release notes").closest("[data-entry-id]") as HTMLElement;
    expect((within(row).getByLabelText("Start time") as HTMLInputElement).value).toBe("09:00");
    expect((within(row).getByLabelText("Duration") as HTMLInputElement).value).toBe("1h 0m");
  });
});
