/** The side bar's colour of the theme, which the floating "New entry" button shares. */
export const SIDEBAR_COLOUR = "var(--joy-palette-background-sidebar, #050a09)";
export const SIDEBAR_FALLBACK = "#050a09";

/** The share of white mixed into the side bar's colour under the pointer. */
export const NEW_ENTRY_HOVER_WHITE = 0.16;
export const NEW_ENTRY_HOVER = `color-mix(in srgb, ${SIDEBAR_COLOUR} ${100 - NEW_ENTRY_HOVER_WHITE * 100}%, #fff)`;
