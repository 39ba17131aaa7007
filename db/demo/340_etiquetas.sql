SET client_min_messages = warning;

-- Label layouts of the demo plant:
--   1 ZPL box label (fresh products 1001, 1002 and their order items), at 203, 300 and 600 dpi
--   2 fixed-width box label (frozen products 2001, 2002 and their order items)
--   3 ZPL error label of lines 1 and 3: the error row's id, line and message
-- The demo station prints to the port GENERIC: a raw job on the first print queue whose
-- name holds "Generic" (./run demo makes one that writes each job to a file).
BEGIN;

INSERT INTO korva_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout,
                                  layout_etiqueta, layout_etiqueta_300dpi,
                                  layout_etiqueta_600dpi) VALUES
    (1, 'CAIXA PADRÃO ZPL',
     $sql$SELECT p.codigo_produto,
       p.descricao,
       CAST(:NUMERO_CAIXA AS text) AS numero_caixa,
       to_char(CAST(:PESO_LIQUIDO AS numeric), 'FM9990D000', 'NLS_NUMERIC_CHARACTERS='',.''') AS peso_liquido,
       to_char(CAST(:DATA_PRODUCAO AS timestamp), 'DD/MM/YYYY') AS data_producao,
       to_char(CAST(:DATA_VALIDADE AS timestamp), 'DD/MM/YYYY') AS data_validade,
       CAST(CAST(:QUANTIDADE AS numeric) AS integer) AS pecas
FROM korva_ven.produto p
WHERE p.codigo_produto = CAST(:CODIGO_PRODUTO AS text)$sql$,
     1, 1,
     E'^XA^CI28\n^FO30,30^A0N,34,34^FD<<DESCRICAO>>^FS\n' ||
     E'^FO30,80^A0N,28,28^FDProduto <<CODIGO_PRODUTO>>   Peças <<PECAS>>^FS\n' ||
     E'^FO30,120^A0N,28,28^FDPeso líquido <<PESO_LIQUIDO>> kg^FS\n' ||
     E'^FO30,160^A0N,28,28^FDProdução <<DATA_PRODUCAO>>   Validade <<DATA_VALIDADE>>^FS\n' ||
     E'^FO30,210^BCN,90,Y,N,N^FD<<NUMERO_CAIXA>>^FS\n^XZ',
     E'^XA^CI28\n^FO45,45^A0N,51,51^FD<<DESCRICAO>>^FS\n' ||
     E'^FO45,120^A0N,42,42^FDProduto <<CODIGO_PRODUTO>>   Peças <<PECAS>>^FS\n' ||
     E'^FO45,180^A0N,42,42^FDPeso líquido <<PESO_LIQUIDO>> kg^FS\n' ||
     E'^FO45,240^A0N,42,42^FDProdução <<DATA_PRODUCAO>>   Validade <<DATA_VALIDADE>>^FS\n' ||
     E'^FO45,315^BCN,135,Y,N,N^FD<<NUMERO_CAIXA>>^FS\n^XZ',
     E'^XA^CI28\n^FO90,90^A0N,102,102^FD<<DESCRICAO>>^FS\n' ||
     E'^FO90,240^A0N,84,84^FDProduto <<CODIGO_PRODUTO>>   Peças <<PECAS>>^FS\n' ||
     E'^FO90,360^A0N,84,84^FDPeso líquido <<PESO_LIQUIDO>> kg^FS\n' ||
     E'^FO90,480^A0N,84,84^FDProdução <<DATA_PRODUCAO>>   Validade <<DATA_VALIDADE>>^FS\n' ||
     E'^FO90,630^BCN,270,Y,N,N^FD<<NUMERO_CAIXA>>^FS\n^XZ'),
    (2, 'CAIXA CONGELADOS TEXTO',
     $sql$SELECT p.codigo_produto,
       p.descricao,
       CAST(:NUMERO_CAIXA AS text) AS numero_caixa,
       CAST(:PESO_LIQUIDO AS numeric) AS peso_liquido,
       CAST(:DATA_VALIDADE AS timestamp) AS data_validade
FROM korva_ven.produto p
WHERE p.codigo_produto = CAST(:CODIGO_PRODUTO AS text)$sql$,
     1, 0, NULL, NULL, NULL),
    (3, 'ERRO DE CAIXA ZPL',
     $sql$SELECT CAST(pa.id_producao_automatica AS text) AS numero,
       coalesce(l.descricao, '') AS linha,
       coalesce(pa.mensagem_erro, '') AS mensagem,
       to_char(pa.data_producao, 'DD/MM/YYYY') AS data_producao
FROM korva_pcp.producao_automatica pa
LEFT JOIN korva_pcp.linha_producao l ON l.id_linha_producao = pa.id_linha_producao
WHERE pa.id_producao_automatica = CAST(:NUMERO_CAIXA AS numeric)$sql$,
     1, 1,
     E'^XA^CI28\n^FO30,30^A0N,40,40^FDCAIXA REJEITADA^FS\n' ||
     E'^FO30,90^A0N,26,26^FD<<LINHA>>^FS\n' ||
     E'^FO30,130^A0N,26,26^FB740,3,0,L^FD<<MENSAGEM>>^FS\n' ||
     E'^FO30,230^BCN,80,Y,N,N^FD<<NUMERO>>^FS\n^XZ',
     E'^XA^CI28\n^FO45,45^A0N,60,60^FDCAIXA REJEITADA^FS\n' ||
     E'^FO45,135^A0N,39,39^FD<<LINHA>>^FS\n' ||
     E'^FO45,195^A0N,39,39^FB1110,3,0,L^FD<<MENSAGEM>>^FS\n' ||
     E'^FO45,345^BCN,120,Y,N,N^FD<<NUMERO>>^FS\n^XZ',
     E'^XA^CI28\n^FO90,90^A0N,120,120^FDCAIXA REJEITADA^FS\n' ||
     E'^FO90,270^A0N,78,78^FD<<LINHA>>^FS\n' ||
     E'^FO90,390^A0N,78,78^FB2220,3,0,L^FD<<MENSAGEM>>^FS\n' ||
     E'^FO90,690^BCN,240,Y,N,N^FD<<NUMERO>>^FS\n^XZ')
ON CONFLICT (id_layout_exp) DO UPDATE SET (
    descricao, sql, ativo, novo_layout, layout_etiqueta, layout_etiqueta_300dpi,
    layout_etiqueta_600dpi)
= (
    EXCLUDED.descricao, EXCLUDED.sql, EXCLUDED.ativo, EXCLUDED.novo_layout,
    EXCLUDED.layout_etiqueta, EXCLUDED.layout_etiqueta_300dpi, EXCLUDED.layout_etiqueta_600dpi);

-- Layout 2: "PROD" and the product code padded to 6 and 10; the description; the net weight
-- with a decimal comma and the validity date; the box number.
INSERT INTO korva_ven.layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem,
                                           descricao, fixo) VALUES
    (21, 2, 1, 'PRODUTO', 1),
    (22, 2, 2, 'DESCRICAO', 0),
    (23, 2, 3, 'PESO E VALIDADE', 1),
    (24, 2, 4, 'CAIXA', 0)
ON CONFLICT (id_layout_exp_registro) DO UPDATE SET
    (id_layout_exp, ordem, descricao, fixo) =
    (EXCLUDED.id_layout_exp, EXCLUDED.ordem, EXCLUDED.descricao, EXCLUDED.fixo);

INSERT INTO korva_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, nome,
                                        ordem, tipo, conteudo, tamanho, formato,
                                        elimina_espaco_vazio) VALUES
    (211, 21, 'ROTULO', 1, 'C', 'PROD', 6, NULL, 0),
    (212, 21, 'CODIGO', 2, 'V', 'CODIGO_PRODUTO', 10, NULL, 0),
    (221, 22, 'DESCRICAO', 1, 'V', 'DESCRICAO', NULL, NULL, 1),
    (231, 23, 'PESO', 1, 'V', 'PESO_LIQUIDO', 12, '9990D000', 0),
    (232, 23, 'KG', 2, 'C', 'KG VAL', 8, NULL, 0),
    (233, 23, 'VALIDADE', 3, 'V', 'DATA_VALIDADE', 10, 'DD/MM/YYYY', 0),
    (241, 24, 'CAIXA', 1, 'V', 'NUMERO_CAIXA', NULL, NULL, 0)
ON CONFLICT (id_layout_exp_campo) DO UPDATE SET (
    id_layout_exp_registro, nome, ordem, tipo, conteudo, tamanho, formato,
    elimina_espaco_vazio)
= (
    EXCLUDED.id_layout_exp_registro, EXCLUDED.nome, EXCLUDED.ordem, EXCLUDED.tipo,
    EXCLUDED.conteudo, EXCLUDED.tamanho, EXCLUDED.formato, EXCLUDED.elimina_espaco_vazio);

UPDATE korva_mat.material SET id_layout_exp = CASE WHEN codigo_material < 2000 THEN 1 ELSE 2 END
WHERE codigo_material IN (1001, 1002, 2001, 2002);

UPDATE korva_pcp.item_tabela_pcp it SET id_layout_exp = m.id_layout_exp
FROM korva_ven.produto p
JOIN korva_mat.material m ON m.codigo_material = p.codigo_material
WHERE p.sequencial_produto = it.sequencial_produto;

UPDATE korva_pcp.linha_producao SET id_layout_pre_etq_erro = 3
WHERE id_linha_producao IN (1, 2, 3, 4);

UPDATE korva_pcp.parametro_balanca SET resolucao_impressora_zebra = '1'
WHERE estacao = 'ESTACAO01';

COMMIT;
