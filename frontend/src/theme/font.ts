// The application's variable text face (Outfit, weights 100 to 900), served with the pages.
import outfitFontUrl from "@fontsource-variable/outfit/files/outfit-latin-wght-normal.woff2?url";

export const outfitFont: string = outfitFontUrl;
export const OUTFIT_FONT_FORMAT = "woff2";
