// A plain page drawing the same worklog answer that a view drew, the baseline of the calendar's
// year grid and the Reports view's year chart: in a page of its own in the same browser context,
// from the answer in hand (as the view's time starts once it has read the answer) to the frame
// after the one that shows it, timed in the page as the view is.

/** In the page: draws `answer`'s hours per month (`by: "month"`) or per day of `year` as boxes. */
const DRAW = ({ answer, year, by }) =>
  new Promise((done) => {
    const t0 = performance.now();
    const slots = by === "month" ? 12 : Math.round((Date.UTC(year + 1, 0, 1) - Date.UTC(year, 0, 1)) / 86_400_000);
    const seconds = new Array(slots).fill(0);
    const yearStart = new Date(year, 0, 1).getTime();
    for (const e of answer.entries) {
      const started = new Date(e.started.replace("+0000", "Z"));
      if (started.getFullYear() !== year) continue;
      const slot =
        by === "month"
          ? started.getMonth()
          : Math.round((new Date(year, started.getMonth(), started.getDate()).getTime() - yearStart) / 86_400_000);
      seconds[slot] += e.timeSpentSeconds;
    }
    const most = Math.max(1, ...seconds);
    const box = document.createElement("div");
    box.style.cssText = `display: grid; grid-template-columns: repeat(${by === "month" ? 4 : slots}, 1fr); gap: 2px; height: 300px; align-items: end`;
    seconds.forEach((s, i) => {
      const cell = document.createElement("div");
      cell.style.cssText = `height: ${Math.max(1, (s / most) * 100)}%; background: #6b8afd`;
      cell.textContent = by === "month" ? `${i + 1}: ${(s / 3600).toFixed(1)}h` : "";
      box.appendChild(cell);
    });
    document.body.appendChild(box);
    requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
  });

/** The plain page's time to draw `answer` (a worklog range answer) by month or by day of `year`. */
export async function plainDrawTime(context, answer, { year, by }) {
  const page = await context.newPage();
  try {
    await page.setContent("<!doctype html><html><body style='margin: 0; font: 13px sans-serif'></body></html>");
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    return await page.evaluate(DRAW, { answer, year, by });
  } finally {
    await page.close();
  }
}
