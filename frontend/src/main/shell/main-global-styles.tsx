// The main window's own global styles, inside its theme root: thin scrollbars, the keyframes its
// views share, and the daily-goal slider's range input.
import GlobalStyles from "@mui/joy/GlobalStyles";

const STYLES = `
* { scrollbar-width: thin; scrollbar-color: var(--joy-palette-neutral-400) transparent; }
::-webkit-scrollbar { width: 6px; height: 6px; }
::-webkit-scrollbar-track, ::-webkit-scrollbar-corner { background: transparent; }
::-webkit-scrollbar-thumb {
  background: var(--joy-palette-neutral-400); border-radius: 999px;
  border: 1.5px solid transparent; background-clip: padding-box;
}
::-webkit-scrollbar-thumb:hover { background-color: var(--joy-palette-neutral-500); }
[data-joy-color-scheme="dark"] ::-webkit-scrollbar-thumb { background-color: var(--joy-palette-neutral-500); }
[data-joy-color-scheme="dark"] ::-webkit-scrollbar-thumb:hover { background-color: var(--joy-palette-neutral-400); }
@keyframes tt-fadein { from { opacity: 0; } to { opacity: 1; } }
@keyframes dd-row-in { from { opacity: 0; transform: translateY(3px); } to { opacity: 1; transform: none; } }
@keyframes previewEnter { from { opacity: 0; transform: translateY(5px); } to { opacity: 1; transform: none; } }
@keyframes previewLeave { from { opacity: 1; transform: none; } to { opacity: 0; transform: translateY(-5px); } }
@keyframes placeholderEnter { from { opacity: 0; transform: translateY(5px); } to { opacity: 1; transform: none; } }
@keyframes placeholderLeave { from { opacity: 1; transform: none; } to { opacity: 0; transform: translateY(-5px); } }
@keyframes trackerSpinner { to { transform: rotate(360deg); } }
@keyframes noteDotIn { from { opacity: 0; transform: scale(0.3); } to { opacity: 1; transform: scale(1); } }
.goal-range-slider { -webkit-appearance: none; appearance: none; height: 4px; border-radius: 2px; outline: none;
  background: linear-gradient(to right, var(--joy-palette-primary-500) var(--fill-pct, 0%), var(--joy-palette-neutral-300) var(--fill-pct, 0%)); }
.goal-range-slider::-webkit-slider-thumb { -webkit-appearance: none; width: 16px; height: 16px; border-radius: 50%;
  background: var(--joy-palette-primary-500); border: 2.5px solid var(--joy-palette-background-surface);
  box-shadow: 0 1px 3px rgba(0, 0, 0, 0.25); transition: transform 120ms, box-shadow 120ms; }
.goal-range-slider::-webkit-slider-thumb:hover { transform: scale(1.15);
  box-shadow: 0 0 0 6px rgba(var(--joy-palette-primary-mainChannel) / 0.2); }
.goal-range-slider:focus-visible { outline: 2px solid var(--joy-palette-primary-500); outline-offset: 3px; }
[data-joy-color-scheme="dark"] .goal-range-slider {
  background: linear-gradient(to right, var(--joy-palette-primary-400) var(--fill-pct, 0%), var(--joy-palette-neutral-500) var(--fill-pct, 0%)); }
[data-joy-color-scheme="dark"] .goal-range-slider::-webkit-slider-thumb { background: var(--joy-palette-primary-400); }
`;

export function MainGlobalStyles() {
  return <GlobalStyles styles={STYLES} />;
}
