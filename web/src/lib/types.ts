/** An account as the service delivers it (only the fields the interface reads). */
export interface Account {
	id: number;
	bank_id: number;
	label: string;
	iban: string | null;
	/** Euros; the service may send a JSON number or a numeric text. */
	balance: number | string | null;
	include_in_total: boolean;
	scope: 'business' | 'private' | string;
	sort_order: number;
}

/** A bank access as the sidebar reads it. */
export interface Bank {
	id: number;
	name: string;
}

/** Answer of the native `check_for_update` command. */
export interface UpdateInfo {
	available: boolean;
	current: string;
	latest: string | null;
	notes: string | null;
	download_url: string | null;
	sha256: string | null;
	message: string | null;
}

/** Payload of the native `update-progress` event. */
export interface UpdateProgress {
	downloaded: number;
	total: number;
}

export interface NativeEvent<T = unknown> {
	event: string;
	id: number;
	payload: T;
}

export type Unlisten = () => void;

/** The desktop program's command bridge, `window.__ZV_NATIVE__`. */
export interface NativeBridge {
	invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
	listen<T = unknown>(event: string, handler: (event: NativeEvent<T>) => void): Promise<Unlisten>;
}
