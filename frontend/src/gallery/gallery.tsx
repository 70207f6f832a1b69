import { createRoot } from "react-dom/client";
import { LoadingButton } from "../shared/components/loading-button";
import { ThemeRoot } from "../theme/theme-root";
import { PALETTES } from "../theme/palettes";
import type { ColorScheme } from "../theme/types";
import { outfitFont } from "../theme/font";

const STEPS = ["50", "100", "200", "300", "400", "500", "600", "700", "800", "900"] as const;

function Row({ label, colours }: { label: string; colours: string[] }) {
  return (
    <div style={{ display: "flex", alignItems: "center", gap: 2, marginBottom: 3 }}>
      <span style={{ width: 64, fontSize: 10, opacity: 0.8 }}>{label}</span>
      {colours.map((c, i) => (
        <span key={i} title={c} style={{ width: 22, height: 16, background: c, borderRadius: 3 }} />
      ))}
    </div>
  );
}

function Block({ scheme, mode }: { scheme: ColorScheme; mode: string }) {
  const s = scheme;
  return (
    <div style={{ background: s.background.body, color: s.text.primary, padding: 10, borderRadius: 12, width: 330 }}>
      <div style={{ fontSize: 11, color: s.text.secondary, marginBottom: 6 }}>{mode}</div>
      <div style={{ background: s.background.surface, padding: 8, borderRadius: 8, border: `1px solid ${s.divider}` }}>
        <Row label="primary" colours={STEPS.map((k) => s.primary[k])} />
        <Row label="secondary" colours={STEPS.map((k) => s.secondary[k])} />
        <Row label="neutral" colours={STEPS.map((k) => s.neutral[k])} />
        <Row
          label="levels"
          colours={[
            s.background.body,
            s.background.surface,
            s.background.popup,
            s.background.level1,
            s.background.level2,
            s.background.level3,
            s.background.sidebar ?? "#050a09",
          ]}
        />
        <Row
          label="status"
          colours={[s.success[500], s.warning[500], s.danger[500], s.success.softBg, s.warning.softBg, s.danger.softBg]}
        />
        <div style={{ display: "flex", gap: 6, marginTop: 6, alignItems: "center" }}>
          <span
            style={{
              background: s.primary.solidBg,
              color: s.primary.solidColor,
              padding: "4px 10px",
              borderRadius: 8,
              fontSize: 12,
              fontWeight: 500,
            }}
          >
            Start
          </span>
          <span
            style={{
              background: s.secondary.solidBg,
              color: s.secondary.solidColor,
              padding: "4px 10px",
              borderRadius: 8,
              fontSize: 12,
              fontWeight: 500,
            }}
          >
            Save
          </span>
          <span
            style={{
              background: s.primary.softBg,
              color: s.primary.softColor,
              padding: "4px 10px",
              borderRadius: 8,
              fontSize: 12,
            }}
          >
            Soft
          </span>
          <span
            style={{
              border: `1px solid ${s.primary.outlinedBorder}`,
              color: s.primary.outlinedColor,
              padding: "3px 9px",
              borderRadius: 8,
              fontSize: 12,
            }}
          >
            Outlined
          </span>
        </div>
        <div style={{ fontSize: 12, marginTop: 6 }}>
          <span>Primary text </span>
          <span style={{ color: s.text.secondary }}>secondary </span>
          <span style={{ color: s.text.tertiary }}>tertiary</span>
        </div>
      </div>
    </div>
  );
}

function Gallery() {
  return (
    <div
      style={{
        fontFamily: "Outfit, sans-serif",
        padding: 16,
        background: "#888",
        display: "grid",
        gridTemplateColumns: "repeat(3, auto)",
        gap: 14,
        width: "max-content",
      }}
    >
      <style>{`@font-face { font-family: "Outfit"; src: url("${outfitFont}") format("woff2"); font-weight: 100 900; }`}</style>
      {PALETTES.map((p) => (
        <div key={p.key} data-palette={p.key} style={{ background: "#fff3", padding: 8, borderRadius: 14 }}>
          <div style={{ fontSize: 14, fontWeight: 600, marginBottom: 6, color: "#111" }}>
            {p.name}{" "}
            <span style={{ fontWeight: 400, fontSize: 11 }}>
              ({p.key}, {p.group})
            </span>
          </div>
          <div style={{ display: "flex", flexDirection: "column", gap: 6 }}>
            <Block scheme={p.schemes.light} mode="light" />
            <Block scheme={p.schemes.dark} mode="dark" />
          </div>
        </div>
      ))}
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Gallery />);

// The real loading button, themed as the pages theme it, for checks that need a browser's layout.
const sample = document.createElement("div");
sample.dataset.sample = "loading-button";
sample.style.padding = "16px";
document.body.appendChild(sample);
createRoot(sample).render(
  <ThemeRoot page="popover">
    <LoadingButton loading size="sm">
      Save
    </LoadingButton>
  </ThemeRoot>,
);
document.body.dataset.ready = "true";
