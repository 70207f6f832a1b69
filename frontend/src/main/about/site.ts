// The product's web site, linked from the About dialog.
export const PRODUCT_SITE_URL = "https://quillo.app/";
export const PRODUCT_SITE_LABEL = new URL(PRODUCT_SITE_URL).host;
