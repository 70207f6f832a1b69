import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import ExcelJS from "exceljs";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { jiraStarted, type FakeCore } from "../../test/fake-core";
import { startViewWorld, type ViewWorld } from "../../test/view-world";
import ReportsView from "./reports-view";

let world: ViewWorld;
let core: FakeCore;
let config: { hourlyRate?: number; currency?: string };
beforeAll(async () => {
  world = await startViewWorld("Dod Rurav / Team:1");
});
afterAll(() => world.stop());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const H = 3600;
let nextId = 1;
function log(issueKey: string, started: string, seconds: number) {
  core.worklogs.push({
    issueKey,
    id: String(nextId++),
    issueId: `id-${issueKey}`,
    authorAccountId: core.accountId,
    started: jiraStarted(Date.parse(started)),
    timeSpentSeconds: seconds,
    comment: null,
  });
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date("2025-05-20T12:00:00Z"), toFake: ["Date"] });
  core = world.freshCore();
  config = { hourlyRate: 1500, currency: "CZK" };
  core.handle("get_config", () => ({ baseUrl: "https://x.example", email: "a@b.c", apiToken: "", ...config }));
  core.issues = [
    { issueKey: "QU-1", issueId: "id-QU-1", summary: "=1+2 looks like a formula", statusCategory: "done" },
    { issueKey: "QU-2", issueId: "id-QU-2", summary: "Second", initiativeKey: "INIT-7" },
  ];
});

const stat = (label: string) => within(screen.getByLabelText(label));

describe("ReportsView", () => {
  it("shows this month's figures, breakdown and earnings on request", async () => {
    log("QU-1", "2025-05-05T09:00:00Z", 4 * H);
    log("QU-2", "2025-05-06T09:00:00Z", 3 * H + 1800);
    log("QU-1", "2025-04-30T09:00:00Z", H); // last month
    world.mount(<ReportsView />);
    await waitFor(() => stat("Total time").getByText("7h 30m"));
    stat("Days worked").getByText("2");
    stat("Issues touched").getByText("2");
    screen.getByRole("button", { name: "01/05/2025 → 31/05/2025" });
    stat("Earnings").getByText("••••");
    fireEvent.click(screen.getByRole("button", { name: "Show earnings" }));
    expect(screen.getByLabelText("Earnings").textContent).toContain(
      new Intl.NumberFormat(undefined, { style: "currency", currency: "CZK" }).format(11250),
    );
    screen.getByRole("button", { name: "Hide earnings" });

    const table = screen.getByRole("table", { name: "Issues breakdown" });
    const keys = within(table)
      .getAllByRole("row")
      .slice(1)
      .map((row) => within(row).getAllByRole("cell")[0].textContent);
    expect(keys).toEqual(["QU-1", "QU-2"]);
    fireEvent.click(within(table).getByRole("button", { name: "QU-1" }));
    await waitFor(() => expect(core.callsOf("open_jira_issue")[0]?.args).toEqual({ issueKey: "QU-1" }));
  });

  it("shows an empty period as zeros with the export disabled, and no earnings card without a rate", async () => {
    config = { hourlyRate: 0, currency: "CZK" };
    world.mount(<ReportsView />);
    await waitFor(() => screen.getByText("No entries for this period"));
    stat("Total time").getByText("0m");
    stat("Days worked").getByText("0");
    expect(screen.getByRole("button", { name: "Export XLSX" })).toHaveProperty("disabled", true);
    expect(screen.queryByLabelText("Earnings")).toBeNull();
    config = { hourlyRate: 100, currency: "EUR" };
    act(() => core.emit("config-changed", null));
    await waitFor(() => screen.getByLabelText("Earnings"));
  });

  it("copies a period's days into the custom range when its caption is clicked, and takes a new range from the picker", async () => {
    world.mount(<ReportsView />);
    fireEvent.click(await screen.findByRole("button", { name: "01/05/2025 → 31/05/2025" }));
    const field = screen.getByRole("textbox", { name: "Custom range" });
    expect(field).toHaveProperty("value", "01/05/2025 → 31/05/2025");
    fireEvent.click(field);
    const picker = screen.getByRole("dialog", { name: "Choose a date range" });
    fireEvent.click(within(picker).getByLabelText("20 May 2025"));
    fireEvent.click(within(picker).getByLabelText("12 May 2025"));
    expect(field).toHaveProperty("value", "12/05/2025 → 20/05/2025");
    expect(screen.queryByRole("dialog", { name: "Choose a date range" })).toBeNull();
  });

  it("downloads the period as a workbook named after the user and the month", async () => {
    log("QU-1", "2025-05-05T09:00:00Z", 20 * 60);
    log("QU-2", "2025-05-06T09:00:00Z", H);
    let blob: Blob | null = null;
    URL.createObjectURL = vi.fn((b: Blob) => {
      blob = b;
      return "blob:report";
    });
    URL.revokeObjectURL = vi.fn();
    const names: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      names.push(this.download);
    });
    world.mount(<ReportsView />);
    await waitFor(() => stat("Total time").getByText("1h 20m"));
    fireEvent.click(screen.getByRole("button", { name: "Export XLSX" }));
    // Loading the spreadsheet writer takes a while on a loaded machine.
    await screen.findByText("Export downloaded", {}, { timeout: 20_000 });
    expect(names).toEqual(["Dod_Rurav_Team1_05_2025.xlsx"]);
    expect(blob!.type).toBe("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    const book = new ExcelJS.Workbook();
    await book.xlsx.load(await blob!.arrayBuffer());
    const sheet = book.getWorksheet("Details")!;
    expect((sheet.getRow(2).values as unknown[]).slice(1)).toEqual([
      "INIT-7",
      "QU-2: Second",
      "06.05.2025 09:00:00",
      1,
    ]);
    expect(sheet.getRow(3).getCell(2).value).toBe("QU-1: =1+2 looks like a formula");
    expect(document.querySelector("a[download]")).toBeNull();
  });

  it("tells of a failed export with the error's text", async () => {
    log("QU-1", "2025-05-05T09:00:00Z", H);
    URL.createObjectURL = vi.fn(() => {
      throw new Error("Error: no room for the file");
    });
    world.mount(<ReportsView />);
    await waitFor(() => stat("Total time").getByText("1h 0m"));
    fireEvent.click(screen.getByRole("button", { name: "Export XLSX" }));
    await screen.findByText("Export failed: no room for the file", {}, { timeout: 20_000 });
  });

  it("tells where the desktop program stored a download, or why it could not", async () => {
    world.mount(<ReportsView />);
    await waitFor(() => expect(core.listenerCount("download-finished")).toBe(1));
    act(() => core.emit("download-finished", { path: "/home/ann/Downloads/a (2).xlsx", fileName: "a (2).xlsx" }));
    screen.getByText("Saved to /home/ann/Downloads/a (2).xlsx");
    act(() => core.emit("download-failed", { fileName: "a.xlsx", error: "cannot create the download folder" }));
    screen.getByText("Export failed: cannot create the download folder");
  });
});
