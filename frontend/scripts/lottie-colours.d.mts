export declare function lottieColour(hex: string): number[];
export declare function recolour<T>(node: T, pairs: { from: number[]; to: number[] }[]): T;
